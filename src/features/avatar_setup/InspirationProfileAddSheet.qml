import QtQuick
import Quarnhold

// The sheet that asks for one profile link. "Add Profile" closes it with the field trimmed;
// Return in the field does not submit.
Rectangle {
    id: sheet
    objectName: "inspirationAddSheet"
    implicitWidth: 480
    implicitHeight: column.implicitHeight + 40
    radius: 20
    color: AppThemeService.sheetBackground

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
            text: "Add Inspiration Profile"
            font.pixelSize: 18
            font.bold: true
            color: AppThemeService.textPrimary
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Paste a link to a social media profile whose tone and style you want to match."
            font.pixelSize: 13
            color: AppThemeService.textSecondary
        }
        AppTextField {
            id: field
            objectName: "inspirationAddField"
            width: parent.width
            placeholderText: "https://instagram.com/username"
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            Keys.onReturnPressed: event => event.accepted = true
            Keys.onEnterPressed: event => event.accepted = true
            Component.onCompleted: forceActiveFocus()
        }
        AppButton {
            objectName: "inspirationAddConfirm"
            width: parent.width
            label: "Add Profile"
            onTapped: Navigation.modals.closeTop(field.text.trim())
        }
    }
}
