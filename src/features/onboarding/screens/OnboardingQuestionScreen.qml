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
                Accessible.role: Accessible.Heading
                Accessible.name: text
                text: block.modelData.text
                color: AppThemeService.textPrimary
                font.pixelSize: 17
                font.bold: true
                wrapMode: Text.WordWrap
                width: block.width
            }
            Text {
                // A lone question's lead line is the page's subtitle already; say it once.
                visible: block.modelData.description.length > 0
                         && !(!block.modelData.showText && screen.subtitle.startsWith(block.modelData.description.replace(/\.$/, "")))
                text: block.modelData.description
                color: AppThemeService.textSecondary
                wrapMode: Text.WordWrap
                width: block.width
            }
            Flow {
                visible: !block.modelData.freeText
                width: block.width
                spacing: 10
                Repeater {
                    id: chips
                    model: block.modelData.options
                    Rectangle {
                        id: chip
                        readonly property Item press: chipPress
                        required property string modelData
                        required property int index
                        objectName: "questionOption_" + block.index + "_" + index
                        readonly property bool on: (questions.picked[block.modelData.text] || []).indexOf(modelData) >= 0
                        width: chipLabel.implicitWidth + 28
                        height: 36
                        radius: 18
                        color: on ? AppThemeService.accentColor : "transparent"
                        border.color: on ? AppThemeService.accentColor : AppThemeService.mutedIconColor
                        Behavior on color { ColorAnimation { duration: 140 } }
                        Text {
                            id: chipLabel
                            Accessible.ignored: true
                            anchors.centerIn: parent
                            text: (chip.on ? "✓ " : "") + chip.modelData
                            color: chip.on ? "#ffffff" : AppThemeService.textPrimary
                        }
                        ZqPressArea {
                            id: chipPress
                            objectName: "questionOptionPress_" + block.index + "_" + chip.index
                            anchors.fill: parent
                            name: chip.modelData
                            role: Accessible.CheckBox
                            checkable: true
                            checked: chip.on
                            ringRadius: chip.radius
                            onClicked: questions.toggleOption(block.modelData.text, chip.modelData)
                            // Arrows move between this question's chips, and stop at either end.
                            function step(by) {
                                const next = chips.itemAt(chip.index + by)
                                if (next) next.press.forceActiveFocus(Qt.TabFocusReason)
                            }
                            Keys.onLeftPressed: step(-1)
                            Keys.onUpPressed: step(-1)
                            Keys.onRightPressed: step(1)
                            Keys.onDownPressed: step(1)
                        }
                    }
                }
            }
            AppTextField {
                objectName: "questionField_" + block.index
                visible: block.modelData.ownAnswers || block.modelData.freeText
                width: block.width
                placeholderText: block.modelData.hint
                Accessible.name: block.modelData.text
                text: block.modelData.value
                onTextEdited: questions.setText(block.modelData.text, text)
            }
        }
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        MaterialIcon { name: "lock"; size: 14; color: AppThemeService.textHint }
        Text {
            text: "Private to you, and used only to make what your avatar tells you actually fit your life"
            color: AppThemeService.textHint
            font.pixelSize: 12
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
}
