import QtQuick
import QtQuick.Controls
import Quarnhold

// The frame of the calendar's detail sheets: rises from the bottom over a dark barrier, at most
// 88% of the window and no taller than its content, the theme's background gradient inside a
// divider border with rounded top corners; a grab handle and a close button above a bouncing
// column. Dragging the top bar down, the barrier and the close button close it.
Popup {
    id: sheet
    PopupNode { popup: sheet; name: "Schedule" }
    focus: true
    default property alias content: column.data
    property alias leading: leadingSlot.data
    property alias scroller: flick
    readonly property real maxHeight: (parent ? parent.height : 0) * 0.88

    parent: Overlay.overlay
    width: parent ? Math.min(parent.width, 720) : 0
    height: Math.min(maxHeight, topBar.height + column.implicitHeight + 32)
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: (parent ? parent.height : 0) - height + dragOffset
    property real dragOffset: 0
    modal: true
    dim: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.7) }
    onOpened: { dragOffset = 0; flick.contentY = 0 }

    enter: Transition { NumberAnimation { property: "dragOffset"; from: sheet.height; to: 0; duration: 220; easing.type: Easing.OutCubic } }
    exit: Transition { NumberAnimation { property: "dragOffset"; to: sheet.height; duration: 180; easing.type: Easing.InCubic } }

    readonly property var config: AppThemeService.backgroundConfig
    background: Item {
        clip: true
        Rectangle {
            // Rounded on top only: the lower corners fall below the sheet.
            width: parent.width
            height: parent.height + 24
            radius: 24
            border.width: 1
            border.color: AppThemeService.dividerColor
            gradient: Gradient {
                GradientStop { position: 0.0; color: sheet.config.startColor }
                GradientStop { position: 0.5; color: sheet.config.middleColor }
                GradientStop { position: 1.0; color: sheet.config.endColor }
            }
        }
    }

    contentItem: Item {
        Item {
            id: topBar
            width: parent.width
            height: 48
            MouseArea {
                // Dragging the bar down closes the sheet; its close button does for the keyboard.
                Accessible.ignored: true
                // Drag the sheet down to close it.
                anchors.fill: parent
                property real startY: 0
                onPressed: (mouse) => startY = mouse.y
                onPositionChanged: (mouse) => sheet.dragOffset = Math.max(0, sheet.dragOffset + mouse.y - startY)
                onReleased: { if (sheet.dragOffset > 80) sheet.close(); else sheet.dragOffset = 0 }
            }
            Item {
                id: leadingSlot
                anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                width: childrenRect.width; height: childrenRect.height
            }
            Rectangle {
                anchors.centerIn: parent
                width: 36; height: 4; radius: 2
                color: AppThemeService.dividerColor
            }
            Rectangle {
                objectName: "sheetClose"
                anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                width: 30; height: 30; radius: 15
                color: AppThemeService.cardColor
                border.width: 1; border.color: AppThemeService.dividerColor
                ZqGlyph { anchors.centerIn: parent; name: "close_rounded"; size: 16; color: AppThemeService.isLightMode ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7) }
                ZqPressArea { name: "Close"; anchors.fill: parent; onClicked: sheet.close() }
            }
        }
        Flickable {
            id: flick
            anchors { left: parent.left; right: parent.right; top: topBar.bottom; bottom: parent.bottom }
            contentHeight: column.implicitHeight + 24
            clip: true
            boundsBehavior: Flickable.DragAndOvershootBounds
            // A tall sheet shows that it scrolls, and the bar takes a drag or a click to its end
            // (the actions sit at the bottom).
            ScrollBar.vertical: ScrollBar { objectName: "sheetScrollBar"; policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
            Column {
                id: column
                x: 20
                width: flick.width - 40
                spacing: 16
            }
        }
    }
}
