import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// Step 2: how the avatar should look, and the styles that shape it.
FlowPage {
    id: screen
    objectName: "avatarDescriptionScreen"
    required property FirstTimeFlowController controller
    property var chosen: controller.requestedStyles
    step: 2
    title: "Describe your avatar"
    subtitle: "Tell us how your digital self should look — the more detail, the better."
    ctaEnabled: description.text.trim().length > 0
    onProceed: controller.proceedFromDescription(description.text, chosen)
    // Back to the name step, keeping what was written here for the way forward again.
    backShown: true
    onBack: {
        controller.avatarDescription = description.text
        controller.requestedStyles = chosen
        Navigation.back()
    }

    AppTextArea {
        id: description
        objectName: "descriptionField"
        label: screen.title
        Layout.fillWidth: true
        Layout.preferredHeight: 140
        placeholderText: "E.g., A cinematic digital creator with sharp features, confident posture, neutral-toned streetwear, and soft studio lighting..."
        text: screen.controller.avatarDescription
        focus: true
    }
    Text {
        text: "💡 Mention outfit, mood, lighting, background, and aesthetic."
        color: AppThemeService.textSecondary
        font.pixelSize: 13
    }
    Text { text: "Choose a style"; color: AppThemeService.textPrimary; font.pixelSize: 18; font.bold: true }
    Text { text: "Select one or more to shape your avatar’s look."; color: AppThemeService.textSecondary; font.pixelSize: 13 }
    Flow {
        Layout.fillWidth: true
        spacing: 10
        Repeater {
            model: screen.controller.styleNames()
            Rectangle {
                id: chip
                required property string modelData
                readonly property bool on: screen.chosen.indexOf(modelData) >= 0
                width: label.implicitWidth + 28
                height: 36
                radius: 18
                color: on ? AppThemeService.accentColor : "transparent"
                border.color: on ? AppThemeService.accentColor : AppThemeService.mutedIconColor
                Behavior on color { ColorAnimation { duration: 160 } }
                Text {
                    id: label
                    Accessible.ignored: true
                    anchors.centerIn: parent
                    text: chip.modelData
                    color: chip.on ? "#ffffff" : AppThemeService.textPrimary
                    font.bold: chip.on
                }
                ZqPressArea {
                    anchors.fill: parent
                    name: chip.modelData
                    role: Accessible.CheckBox
                    checkable: true
                    checked: chip.on
                    ringRadius: chip.radius
                    onClicked: {
                        const next = screen.chosen.slice();
                        const at = next.indexOf(chip.modelData);
                        if (at >= 0) next.splice(at, 1); else next.push(chip.modelData);
                        screen.chosen = next;
                    }
                }
            }
        }
    }
}
