import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// Steps 3 to 5: a few short questions about the person's life.
FlowPage {
    id: screen
    objectName: "onboardingQuestionScreen"
    required property int questionStep
    OnboardingQuestionController { id: questions; step: screen.questionStep }
    step: questions.step
    title: questions.title
    subtitle: questions.subtitle
    ctaLabel: questions.ctaLabel
    ctaEnabled: questions.complete
    onProceed: questions.proceed()

    Repeater {
        model: questions.questions
        // A plain column: its rows take the block's width, so wrapped text never lays out at
        // zero width and pushes the answer field away from its question.
        Column {
            id: block
            required property var modelData
            required property int index
            objectName: "questionBlock_" + index
            Layout.fillWidth: true
            spacing: 8
            Text {
                visible: block.modelData.showText
                text: block.modelData.text
                color: "white"
                font.pixelSize: 17
                font.bold: true
                wrapMode: Text.WordWrap
                width: block.width
            }
            Text {
                visible: block.modelData.description.length > 0
                text: block.modelData.description
                color: "#c9cbe0"
                wrapMode: Text.WordWrap
                width: block.width
            }
            Flow {
                visible: !block.modelData.freeText
                width: block.width
                spacing: 10
                Repeater {
                    model: block.modelData.options
                    Rectangle {
                        id: chip
                        required property string modelData
                        readonly property bool on: block.modelData.selected.indexOf(modelData) >= 0
                        width: chipLabel.implicitWidth + 28
                        height: 36
                        radius: 18
                        color: on ? "#8B5CF6" : "transparent"
                        border.color: on ? "#8B5CF6" : "#5a5f75"
                        Behavior on color { ColorAnimation { duration: 140 } }
                        Text {
                            id: chipLabel
                            anchors.centerIn: parent
                            text: (chip.on ? "✓ " : "") + chip.modelData
                            color: "white"
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: questions.toggleOption(block.modelData.text, chip.modelData)
                        }
                    }
                }
            }
            TextField {
                objectName: "questionField_" + block.index
                visible: block.modelData.ownAnswers || block.modelData.freeText
                width: block.width
                placeholderText: block.modelData.hint
                text: block.modelData.value
                onTextEdited: questions.setText(block.modelData.text, text)
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        MaterialIcon { name: "lock"; size: 14; color: "#9aa0ad" }
        Text {
            text: "Private to you, and used only to make what your avatar tells you actually fit your life"
            color: "#9aa0ad"
            font.pixelSize: 12
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
}
