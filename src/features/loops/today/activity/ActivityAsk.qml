import QtQuick
import QtQuick.Layouts
import Quarnhold

// The ask block under an ask card's title. A card of another origin shows nothing.
ColumnLayout {
    id: ask
    property string cardId: ""
    // A link that cannot be opened; the page shows it for a moment.
    signal linkFailed(string text)

    visible: askState.isAsk
    spacing: 6

    ActivityAskState {
        id: askState
        cardId: ask.cardId
        onLinkFailed: (text) => ask.linkFailed(text)
    }

    Text {
        objectName: "activityAskFrom_" + ask.cardId
        Layout.fillWidth: true
        visible: text !== ""
        text: askState.fromLine
        elide: Text.ElideRight
        maximumLineCount: 1
        color: ZqDtColors.textSecondary
        font: ZqDtText.caption.font
    }
    Text {
        objectName: "activityAskWhen_" + ask.cardId
        Layout.fillWidth: true
        visible: text !== ""
        text: askState.whenLine
        wrapMode: Text.WordWrap
        color: ZqDtColors.textSecondary
        font: ZqDtText.caption.font
    }

    Flow {
        Layout.fillWidth: true
        visible: askState.actions.length > 0
        spacing: 8
        Repeater {
            model: askState.actions
            delegate: Rectangle {
                required property var modelData
                required property int index
                readonly property color ink: index === 0 ? ZqDtColors.accent : ZqDtColors.textPrimary
                objectName: "activityAskAction_" + ask.cardId + "_" + index
                implicitWidth: actionRow.implicitWidth + 24
                implicitHeight: 30
                radius: 8
                color: "transparent"
                border.color: ink
                Row {
                    id: actionRow
                    anchors.centerIn: parent
                    spacing: 6
                    ZqGlyph { name: modelData.icon; size: 15; color: parent.parent.ink; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: modelData.label; color: parent.parent.ink; font: ZqDtText.label.font; anchors.verticalCenter: parent.verticalCenter }
                }
                ZqPressArea { name: modelData.label; anchors.fill: parent; onClicked: askState.open(index) }
            }
        }
    }

    RowLayout {
        visible: !askState.closed
        spacing: 4
        ZqGhostButton {
            objectName: "activityAskDone_" + ask.cardId
            label: "Done"
            icon: "check"
            action: askState.busy ? null : () => askState.answer("done")
        }
        ZqGhostButton {
            objectName: "activityAskLater_" + ask.cardId
            label: "Not now"
            action: askState.busy ? null : () => askState.answer("later")
        }
        ZqGhostButton {
            objectName: "activityAskNotUseful_" + ask.cardId
            label: "Not useful"
            action: askState.busy ? null : () => askState.answer("not-useful")
        }
    }
    Text {
        objectName: "activityAskVerdict_" + ask.cardId
        Layout.fillWidth: true
        visible: askState.closed && text !== ""
        text: askState.verdictLine
        wrapMode: Text.WordWrap
        color: ZqDtColors.textSecondary
        font: ZqDtText.caption.font
    }
    Text {
        objectName: "activityAskMessage_" + ask.cardId
        Layout.fillWidth: true
        visible: text !== ""
        text: askState.message
        wrapMode: Text.WordWrap
        color: ZqDtColors.textSecondary
        font: ZqDtText.caption.font
    }
}
