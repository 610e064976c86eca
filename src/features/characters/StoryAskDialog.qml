import QtQuick
import QtQuick.Layouts
import Quarnhold

// A yes-or-no question about a character or scene; closes with true only for the right button.
Rectangle {
    id: dialog
    objectName: "storyAskDialog"
    required property string title
    required property string message
    required property string cancelText
    required property string confirmText
    property bool destructive: false

    implicitWidth: 400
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
            objectName: "storyAskTitle"
            Layout.fillWidth: true
            text: dialog.title
            wrapMode: Text.Wrap
            font.family: ZqDtText.title.family
            font.pixelSize: 18
            font.weight: Font.Bold
            color: AppThemeService.textPrimary
        }
        Text {
            objectName: "storyAskText"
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
                objectName: "storyAskCancel"
                text: dialog.cancelText
                onClicked: Navigation.modals.closeTop(false)
            }
            AppPushButton {
                objectName: "storyAskConfirm"
                text: dialog.confirmText
                highlighted: true
                destructive: dialog.destructive
                onClicked: Navigation.modals.closeTop(true)
            }
        }
    }
}
