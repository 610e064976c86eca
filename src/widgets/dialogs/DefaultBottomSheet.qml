import QtQuick
import Quarnhold

// The default sheet: full width on 0xFF161E33, top corners rounded by 32, a grab bar over the
// caller's content.
Item {
    id: sheet
    objectName: "defaultBottomSheet"
    required property url contentSource
    required property var contentProperties

    implicitWidth: Window.width
    implicitHeight: Math.min(Window.height, column.implicitHeight)

    // Rounded on top only: the lower half of the rounding is covered by a square strip.
    Rectangle {
        anchors.fill: parent
        radius: 32
        color: "#161e33"
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(32, parent.height / 2)
        color: "#161e33"
    }

    Column {
        id: column
        x: 16
        width: parent.width - 32
        Item { width: 1; height: 8 }
        Rectangle {
            objectName: "grabBar"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 44
            height: 5
            radius: 8
            color: AppThemeService.isLightMode ? "#6b6b6b" : Qt.rgba(1, 1, 1, 0.7)
        }
        Loader {
            objectName: "defaultSheetContent"
            width: parent.width
            Component.onCompleted: setSource(sheet.contentSource, sheet.contentProperties)
        }
    }
}
