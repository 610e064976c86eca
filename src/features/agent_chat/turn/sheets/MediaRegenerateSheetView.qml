import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// "Adjust your prompt" after a failed generation: the prompt to edit, Cancel and Generate.
Rectangle {
    id: view
    objectName: "mediaRegenerateSheet"
    required property MediaRegenerateSheetState sheet
    readonly property color accent: sheet.accent
    readonly property bool light: AppThemeService.isLightMode

    implicitWidth: 520
    implicitHeight: content.implicitHeight + 40
    color: AppThemeService.solidBackgroundColor
    radius: 20
    border.width: 1
    border.color: AppThemeService.dividerColor

    Column {
        id: content
        x: 20
        y: 12
        width: view.width - 40
        spacing: 12

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: AppThemeService.dividerColor
        }
        Row {
            spacing: 10
            MaterialIcon {
                objectName: "mediaRegenerateIcon"
                name: view.sheet.iconName
                size: 20
                color: view.accent
            }
            Text {
                text: "Adjust your prompt"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: view.light ? "#1A1A2E" : "white"
            }
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "The last run failed. Tweak the prompt if you like, then generate again."
            font.pixelSize: 12
            color: view.light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
        }
        ScrollView {
            width: parent.width
            // Three to six lines, then it scrolls.
            height: Math.max(3, Math.min(6, field.lineCount)) * field.font.pixelSize * 1.4 + 20
            AppTextArea {
                id: field
                objectName: "mediaRegeneratePrompt"
                text: view.sheet.prompt
                placeholderText: "Describe what you want\u2026"
                wrapMode: TextEdit.Wrap
                focus: true
                color: AppThemeService.textPrimary
                background: Rectangle {
                    radius: 12
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.08)
                    border.color: AppThemeService.dividerColor
                }
                Component.onCompleted: forceActiveFocus()
            }
        }
        Row {
            width: parent.width
            spacing: 10
            AppPushButton {
                objectName: "mediaRegenerateCancel"
                width: (parent.width - 10) / 3
                text: "Cancel"
                onClicked: view.sheet.cancel()
                contentItem: Text {
                    text: parent.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: AppThemeService.textSecondary
                }
                background: Rectangle {
                    radius: 12
                    color: "transparent"
                    border.color: AppThemeService.dividerColor
                }
            }
            AppPushButton {
                objectName: "mediaRegenerateGenerate"
                width: (parent.width - 10) * 2 / 3
                text: "Generate"
                onClicked: view.sheet.generate(field.text)
                contentItem: Row {
                    spacing: 6
                    anchors.centerIn: parent
                    MaterialIcon { name: "auto_fix_high_rounded"; size: 18; color: "white" }
                    Text { text: "Generate"; color: "white"; font.weight: Font.DemiBold }
                }
                background: Rectangle { radius: 12; color: view.accent }
            }
        }
    }
}
