import QtQuick
import QtQuick.Layouts
import Quarnhold

// A yes-or-no question of the avatar pages; closes with true only for the red button.
Rectangle {
    id: dialog
    objectName: "avatarConfirmDialog"
    required property string title
    required property string message
    required property string confirmText
    Accessible.role: Accessible.Dialog
    Accessible.name: title
    Accessible.description: message

    implicitWidth: 380
    implicitHeight: column.implicitHeight + 40
    radius: 16
    color: AppThemeService.sheetBackground
    border.color: AppThemeService.dividerColor

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14
        Text {
            text: dialog.title
            Accessible.role: Accessible.Heading
            Accessible.name: text
            font.family: ZqDtText.title.family
            font.pixelSize: 18
            font.weight: Font.Bold
            color: AppThemeService.textPrimary
        }
        Text {
            Layout.fillWidth: true
            text: dialog.message
            wrapMode: Text.Wrap
            font.family: ZqDtText.body.family
            font.pixelSize: 14
            color: AppThemeService.textSecondary
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppPushButton {
                objectName: "avatarConfirmCancel"
                text: "Cancel"
                onClicked: Navigation.modals.closeTop(false)
            }
            AppPushButton {
                objectName: "avatarConfirmYes"
                text: dialog.confirmText
                highlighted: true
                destructive: true
                onClicked: Navigation.modals.closeTop(true)
            }
        }
    }
}
