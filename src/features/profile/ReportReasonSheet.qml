import QtQuick
import Quarnhold

// The reasons a person can give for a report; closes with the chosen key, or nothing.
Rectangle {
    id: sheet
    objectName: "reportReasonSheet"
    required property string title
    required property var reasons

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: AppThemeService.sheetBackground
    border.color: AppThemeService.dividerColor

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 4
        Text {
            objectName: "reportReasonTitle"
            text: sheet.title
            font.family: ZqDtText.title.family
            font.pixelSize: 17
            font.weight: Font.Bold
            color: AppThemeService.textPrimary
        }
        Text {
            objectName: "reportReasonNote"
            width: column.width
            bottomPadding: 8
            wrapMode: Text.Wrap
            text: "Why are you reporting this? A person on our team will review it."
            font.family: ZqDtText.body.family
            font.pixelSize: 13
            color: AppThemeService.textSecondary
        }
        Repeater {
            model: sheet.reasons
            delegate: ZqHoverable {
                accessibleName: modelData.label
                required property var modelData
                objectName: "reportReason_" + modelData.key
                width: column.width
                height: 44
                radius: 8
                action: () => Navigation.modals.closeTop(modelData.key)
                Text {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.label
                    font.family: ZqDtText.body.family
                    font.pixelSize: 15
                    color: AppThemeService.textPrimary
                }
            }
        }
    }
}
