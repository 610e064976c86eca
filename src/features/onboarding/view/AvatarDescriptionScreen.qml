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

    TextArea {
        id: description
        objectName: "descriptionField"
        Layout.fillWidth: true
        Layout.preferredHeight: 140
        wrapMode: TextEdit.Wrap
        color: "white"
        placeholderTextColor: "#8a8fa3"
        background: Rectangle { color: "#1c2140"; radius: 8; border.color: "#3a3f52" }
        placeholderText: "E.g., A cinematic digital creator with sharp features, confident posture, neutral-toned streetwear, and soft studio lighting..."
        text: screen.controller.avatarDescription
    }
    Text {
        text: "💡 Mention outfit, mood, lighting, background, and aesthetic."
        color: "#c9cbe0"
        font.pixelSize: 13
    }
    Text { text: "Choose a style"; color: "white"; font.pixelSize: 18; font.bold: true }
    Text { text: "Select one or more to shape your avatar’s look."; color: "#c9cbe0"; font.pixelSize: 13 }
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
                color: on ? "#8B5CF6" : "transparent"
                border.color: on ? "#8B5CF6" : "#5a5f75"
                Behavior on color { ColorAnimation { duration: 160 } }
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: chip.modelData
                    color: "white"
                    font.bold: chip.on
                }
                MouseArea {
                    anchors.fill: parent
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
