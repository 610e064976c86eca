import QtQuick
import Quarnhold

// Follow-up questions under the last answer: each chip shows the cleaned question and sends
// it as it was given.
Column {
    id: root

    required property var questions
    readonly property var chips: ChatQuestions.followUpChips(questions)
    readonly property color accent: AppThemeService.accentColor
    signal questionChosen(string question)

    spacing: 10
    visible: chips.length > 0

    Repeater {
        model: root.chips
        delegate: Rectangle {
            id: chip
            required property string modelData
            objectName: "follow_up_" + modelData
            width: Math.min(root.width, chipRow.implicitWidth + 28)
            height: chipRow.implicitHeight + 16
            radius: height / 2
            color: "transparent"
            border.color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.4)
            Row {
                id: chipRow
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Text { text: "\u2197"; color: root.accent }
                Text {
                    objectName: "follow_up_text"
                    width: Math.min(implicitWidth, root.width - 60)
                    text: ChatQuestions.shownText(chip.modelData)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppThemeService.textPrimary
                }
            }
            ZqPressArea {
                name: ChatQuestions.shownText(chip.modelData)
                anchors.fill: parent
                onClicked: root.questionChosen(chip.modelData)
            }
        }
    }
}
