import QtQuick
import Quarnhold

// The picker sheet: one option that opens the computer's file picker.
Rectangle {
    id: sheet
    objectName: "pickerSheet"
    required property PickerSheetController controller

    readonly property color ink: AppThemeService.isLightMode ? "#1a1a2e" : "#ffffff"

    implicitWidth: Window.width
    height: 100
    color: "#161e33"

    Item {
        objectName: "pickerOption"
        anchors.centerIn: parent
        width: column.implicitWidth
        height: column.implicitHeight

        Column {
            id: column
            spacing: 0
            MaterialIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "image"
                size: 40
                color: sheet.ink
            }
            SubText {
                objectName: "pickerLabel"
                anchors.horizontalCenter: parent.horizontalCenter
                text: sheet.controller.label
                size: 15
                weight: Font.Normal
                color: sheet.ink
            }
        }
        ZqPressArea { anchors.fill: parent; name: sheet.controller.label; onClicked: sheet.controller.choose() }
    }
}
