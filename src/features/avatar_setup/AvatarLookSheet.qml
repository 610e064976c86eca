import QtQuick
import Quarnhold

// What look the AI picture should have. "Generate" (or Return in the field) closes the sheet
// with the field's text; the opener collapses its white space.
Rectangle {
    id: sheet
    objectName: "avatarLookSheet"
    property bool hasPicture: false
    property string title: ""
    property string explanation: ""
    implicitWidth: 480
    implicitHeight: column.implicitHeight + 40
    radius: 20
    color: AppThemeService.sheetBackground

    function generate() { Navigation.modals.closeTop(field.text) }

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        spacing: 12
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40; height: 4; radius: 2
            color: AppThemeService.dividerColor
        }
        Text {
            objectName: "avatarLookTitle"
            text: sheet.title
            font.pixelSize: 18
            font.bold: true
            color: AppThemeService.textPrimary
        }
        Text {
            objectName: "avatarLookExplanation"
            width: parent.width
            wrapMode: Text.Wrap
            text: sheet.explanation
            font.pixelSize: 13
            color: AppThemeService.textSecondary
        }
        AppTextArea {
            id: field
            objectName: "avatarLookField"
            width: parent.width
            height: 84
            placeholderText: "Describe the look you want, e.g. Ghibli style, 3D cartoon, watercolor"
            inputMethodHints: Qt.ImhNoPredictiveText
            // Typing or pasting past the limit keeps the first 300 characters.
            onTextChanged: if (text.length > 300) { const at = Math.min(cursorPosition, 300); text = text.substring(0, 300); cursorPosition = at }
            Keys.onReturnPressed: event => { event.accepted = true; sheet.generate() }
            Keys.onEnterPressed: event => { event.accepted = true; sheet.generate() }
            Component.onCompleted: forceActiveFocus()
        }
        AppButton {
            objectName: "avatarLookGenerate"
            width: parent.width
            onTapped: sheet.generate()
            Row {
                anchors.centerIn: parent
                spacing: 8
                MaterialIcon { anchors.verticalCenter: parent.verticalCenter; name: "auto_awesome"; size: 18; color: "#FFFFFF" }
                Text { anchors.verticalCenter: parent.verticalCenter; text: "Generate"; font.pixelSize: 16; font.weight: Font.DemiBold; color: "#FFFFFF" }
            }
        }
    }
}
