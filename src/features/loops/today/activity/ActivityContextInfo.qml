import QtQuick
import QtQuick.Layouts
import Quarnhold

// What a card is about and whose it is: context lines, the plan row, and the tags.
ColumnLayout {
    id: info
    property string cardId: ""
    // A card on no board, as JSON text {"id", "doc"} (the decision sheet's).
    property string cardJson: ""
    property color quietInk: ZqDtColors.textSecondary
    // The plan's browser would not open; the page shows the words for 4 s.
    signal snackbar(string text)
    spacing: 6

    ActivityContextInfoState {
        id: state
        cardId: info.cardId
        cardJson: info.cardJson
        onSnackbar: (text) => info.snackbar(text)
    }

    Repeater {
        model: state.lines
        delegate: Text {
            required property string modelData
            Layout.fillWidth: true
            text: modelData
            wrapMode: Text.Wrap
            color: info.quietInk
            font: ZqDtText.label.font
        }
    }

    ColumnLayout {
        objectName: "contextPlanRow"
        visible: state.planLine !== ""
        Layout.fillWidth: true
        spacing: 6
        Text {
            Layout.fillWidth: true
            text: state.planLine
            wrapMode: Text.Wrap
            color: info.quietInk
            font: ZqDtText.label.font
        }
        ZqGhostButton {
            objectName: "contextOpenPlan"
            visible: state.canOpenPlan
            icon: "table_chart_outlined"
            label: "Open plan"
            tooltip: "Opens the plan in your browser. Edit it there."
            action: () => state.openPlan()
        }
    }

    Flow {
        visible: state.tags.length > 0
        Layout.fillWidth: true
        spacing: 6
        Repeater {
            model: state.tags
            delegate: Rectangle {
                required property string modelData
                radius: 8
                color: ZqDtColors.panelBg
                implicitWidth: tagText.implicitWidth + 14
                implicitHeight: tagText.implicitHeight + 6
                Text {
                    id: tagText
                    anchors.centerIn: parent
                    text: parent.modelData
                    color: info.quietInk
                    font: ZqDtText.label.font
                }
            }
        }
    }
}
