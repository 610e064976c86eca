import QtQuick
import Quarnhold

// "Delete Entry": closes with true when the person confirms.
Rectangle {
    id: dialog
    objectName: "entryDeleteDialog"
    implicitWidth: 340
    implicitHeight: column.implicitHeight + 40
    radius: 20
    color: AppThemeService.cardColor
    border.width: 1
    border.color: AppThemeService.cardBorderColor

    Column {
        id: column
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 14
        Text {
            text: "Delete Entry"
            font.family: "Urbanist"
            font.pixelSize: 20
            font.bold: true
            color: AppThemeService.textPrimary
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Are you sure you want to delete this journal entry? This action cannot be undone."
            font.family: "Urbanist"
            font.pixelSize: 15
            color: AppThemeService.textSecondary
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            AppPushButton {
                objectName: "entryDeleteCancel"
                text: "Cancel"
                flat: true
                onClicked: Navigation.modals.closeTop(false)
            }
            AppPushButton {
                objectName: "entryDeleteConfirm"
                text: "Delete"
                destructive: true
                highlighted: true
                onClicked: Navigation.modals.closeTop(true)
            }
        }
    }
}
