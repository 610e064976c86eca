import QtQuick
import Quarnhold

// Two panes with a draggable 5 px handle; the left width is clamped so the right keeps 320 px.
Item {
    id: root
    objectName: "zqSplitPane"
    property Component leftPane: null
    property Component rightPane: null
    property real initialLeftWidth: 420
    property real minLeftWidth: 340
    property real maxLeftWidth: 560
    readonly property alias controller: pane

    ZqSplitPaneController {
        id: pane
        initialLeftWidth: root.initialLeftWidth
        minLeftWidth: root.minLeftWidth
        maxLeftWidth: root.maxLeftWidth
        availableWidth: root.width
    }

    Loader {
        objectName: "zqSplitPaneLeft"
        width: pane.shownLeftWidth
        height: root.height
        sourceComponent: root.leftPane
    }
    Item {
        id: handle
        objectName: "zqSplitPaneHandle"
        x: pane.shownLeftWidth
        width: 5
        height: root.height
        Rectangle {
            objectName: "zqSplitPaneLine"
            anchors.horizontalCenter: parent.horizontalCenter
            width: pane.dragging ? 2 : 1
            height: parent.height
            color: pane.dragging ? ZqDtColors.accent : ZqDtColors.border
            Behavior on color { ColorAnimation { duration: 110 } }
        }
        MouseArea {
            // The divider is dragged with the mouse: not a control.
            Accessible.ignored: true
            anchors.fill: parent
            cursorShape: Qt.SplitHCursor
            property real lastX: 0
            onPressed: (mouse) => { lastX = mapToItem(root, mouse.x, 0).x; pane.dragStart() }
            onPositionChanged: (mouse) => {
                const x = mapToItem(root, mouse.x, 0).x
                pane.dragUpdate(x - lastX)
                lastX = x
            }
            onReleased: pane.dragEnd()
            onCanceled: pane.dragEnd()
        }
    }
    Loader {
        objectName: "zqSplitPaneRight"
        x: pane.shownLeftWidth + 5
        width: Math.max(0, root.width - x)
        height: root.height
        sourceComponent: root.rightPane
    }
}
