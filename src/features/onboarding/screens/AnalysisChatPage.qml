import QtQuick
import QtQuick.Controls
import Quarnhold

// The chat about one journal analysis: the turns it opened with, then a question that the
// agent chat answers about the same entry.
Rectangle {
    id: page
    objectName: "analysisChatPage"
    // Opened over the workspace, the page names itself in the title bar.
    readonly property string breadcrumb: "Analysis Chat"
    color: ZqDtColors.contentBg

    AnalysisChatPageState { id: chat }

    Item {
        id: bar
        width: parent.width
        height: 64
        ZqIconButton {
            objectName: "analysisChatBack"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            icon: "arrow_back"
            tooltip: "Back"
            action: () => Navigation.back()
        }
        SubText {
            objectName: "analysisChatHeading"
            x: 60
            anchors.verticalCenter: parent.verticalCenter
            text: "Analysis Chat"
            size: 18
            weight: Font.DemiBold
            color: ZqDtColors.textPrimary
            alignment: Text.AlignLeft
        }
        Text {
            objectName: "analysisChatTitle"
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width / 2)
            elide: Text.ElideRight
            text: chat.title
            font: ZqDtText.label.font
            color: ZqDtText.label.color
        }
    }

    ListView {
        id: turns
        objectName: "analysisChatTurns"
        anchors.top: bar.bottom
        anchors.bottom: composer.top
        anchors.bottomMargin: 12
        width: Math.min(parent.width - 48, 760)
        anchors.horizontalCenter: parent.horizontalCenter
        clip: true
        spacing: 12
        model: chat.chatMaps
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ZqScrollBar {}
        delegate: Item {
            id: turn
            required property var modelData
            required property int index
            readonly property bool mine: modelData.role === "user"
            width: ListView.view.width
            height: bubble.height
            Rectangle {
                id: bubble
                objectName: "analysisChatTurn" + turn.index
                anchors.right: turn.mine ? parent.right : undefined
                width: said.width + 28
                height: said.implicitHeight + 20
                radius: 14
                color: turn.mine ? ZqDtColors.accentSubtle : ZqDtColors.elevatedBg
                border.width: 1
                border.color: ZqDtColors.border
                TextEdit {
                    id: said
                    x: 14
                    y: 10
                    width: Math.max(0, Math.min(turn.width * 0.8 - 28, implicitWidth))
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    text: turn.modelData.content
                    font: ZqDtText.body.font
                    color: ZqDtColors.textPrimary
                    selectionColor: ZqDtColors.selected
                }
            }
        }
    }

    Row {
        id: composer
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        width: turns.width
        spacing: 8
        ZqTextField {
            id: question
            objectName: "analysisChatInput"
            width: parent.width - sendButton.width - 8
            height: 40
            icon: "chat_bubble_outline"
            hint: "Ask about this entry…"
            text: chat.text
            onEdited: (t) => chat.text = t
            onSubmitted: chat.send()
        }
        ZqIconButton {
            id: sendButton
            objectName: "analysisChatSend"
            size: 40
            anchors.verticalCenter: question.verticalCenter
            icon: "send"
            tooltip: "Ask"
            action: chat.canSend ? () => chat.send() : null
        }
    }
}
