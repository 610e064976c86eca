import QtQuick
import Quarnhold

// The frame of a review sheet: opens at a share of the available height, drags between half
// and nearly all of it, a grab handle on top, the scrolling body, and the action bar pinned
// under it.
Rectangle {
    id: frame
    objectName: "sheetScaffold"
    property real initialSize: 0.9
    property real size: initialSize
    property real availableHeight: parent ? parent.height : 900
    default property alias body: bodyHolder.data
    property alias flickable: scroller
    property Item actionBar: null
    readonly property real minSize: 0.5
    readonly property real maxSize: 0.96

    height: availableHeight * size
    implicitHeight: height
    radius: 24
    border.width: 1
    border.color: SheetKit.divider
    gradient: Gradient {
        GradientStop { position: 0; color: AppThemeService.sheetBackground }
        GradientStop { position: 1; color: AppThemeService.solidBackgroundColor }
    }
    clip: true

    function dragBy(dy) {
        const next = frame.size - dy / Math.max(1, frame.availableHeight)
        frame.size = Math.max(frame.minSize, Math.min(frame.maxSize, next))
    }

    Item {
        id: grab
        anchors.top: parent.top
        width: parent.width
        height: 24
        Rectangle {
            anchors.centerIn: parent
            width: 36
            height: 4
            radius: 2
            color: SheetKit.divider
        }
        DragHandler {
            id: grabDrag
            target: null
            property real last: 0
            onActiveChanged: last = 0
            onTranslationChanged: { frame.dragBy(translation.y - last); last = translation.y }
        }
    }
    Flickable {
        id: scroller
        anchors.top: grab.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: barHolder.top
        contentHeight: bodyHolder.childrenRect.height + 12
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        // Pulled down past its top, the body moves the sheet instead.
        onVerticalOvershootChanged: if (verticalOvershoot < -24 && dragging) frame.dragBy(-verticalOvershoot / 4)
        Item {
            id: bodyHolder
            width: scroller.width
            height: childrenRect.height
        }
    }
    Item {
        id: barHolder
        anchors.bottom: parent.bottom
        width: parent.width
        height: frame.actionBar ? frame.actionBar.implicitHeight : 0
        data: frame.actionBar ? [frame.actionBar] : []
        onChildrenChanged: if (frame.actionBar) { frame.actionBar.width = Qt.binding(() => barHolder.width); frame.actionBar.behind = scroller }
    }
}
