import QtQuick
import QtQuick.Layouts
import Quarnhold

// "Regenerate Cover": an optional picture prompt and the reference pictures. Closes with
// {prompt, images, includeAvatar} from "Generate", with nothing from "Cancel".
Rectangle {
    id: dialog
    objectName: "musicCoverPromptDialog"
    required property MusicCoverPromptState prompt

    implicitWidth: 420
    implicitHeight: column.implicitHeight + 40
    radius: 16
    color: AppThemeService.cardColor
    border.width: 1
    border.color: AppThemeService.cardBorderColor

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14
        RowLayout {
            spacing: 10
            MaterialIcon { name: "palette_rounded"; size: 22; color: "#AB47BC" }
            Text {
                text: "Regenerate Cover"
                font.pixelSize: 18
                font.weight: Font.Bold
                color: AppThemeService.textPrimary
            }
        }
        AppTextArea {
            id: promptField
            objectName: "musicCoverPrompt"
            Layout.fillWidth: true
            Layout.maximumHeight: 3 * font.pixelSize * 1.4 + topPadding + bottomPadding
            font.pixelSize: 14
            placeholderText: "E.g., \"Cinematic album poster, moody amber light...\" or leave empty for auto"
        }
        ContextImageStrip {
            objectName: "musicCoverReferences"
            Layout.fillWidth: true
            urls: dialog.prompt.references
            folder: "cover_references"
            storageKey: dialog.prompt.scopeId
            avatarId: dialog.prompt.avatarId
            title: "Reference images"
            onChanged: urls => dialog.prompt.setReferences(urls)
        }
        Text {
            objectName: "musicCoverInfo"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: dialog.prompt.infoLine
            font.pixelSize: 12
            color: AppThemeService.textSecondary
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            AppPushButton {
                objectName: "musicCoverPromptCancel"
                Layout.preferredWidth: 120
                text: "Cancel"
                onClicked: Navigation.modals.closeTop()
            }
            AppPushButton {
                objectName: "musicCoverPromptGenerate"
                Layout.fillWidth: true
                text: "Generate"
                highlighted: true
                onClicked: Navigation.modals.closeTop(dialog.prompt.generate(promptField.text))
            }
        }
    }
}
