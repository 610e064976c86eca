import QtQuick
import Quarnhold

// One message of the avatar chat: own bubbles on the right, the other party's on the left, a
// quote of the message it answers, attachments, the text and the time row with its tick.
Item {
    id: tile
    required property string messageId
    required property string content
    required property bool mine
    required property string clock
    required property string dayLabel
    required property bool firstInRun
    required property string quoteName
    required property string quotePreview
    required property string replyToId
    required property int tick
    required property var attachments
    required property bool highlighted
    required property string styled
    required property var avatarResults
    property bool light: true
    property real maxBubbleWidth: 400
    signal replyRequested(string id)
    signal attachmentOpened(string url)
    signal quoteTapped(string id)
    signal startChatRequested(var card)
    signal viewProfileRequested(var card)

    objectName: "chatMessage_" + messageId
    height: column.height

    Column {
        id: column
        width: parent.width
        topPadding: tile.firstInRun ? 10 : 2

        // The day pill above the first message of a day.
        Item {
            visible: tile.dayLabel !== ""
            width: parent.width
            height: visible ? 40 : 0
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 6
                width: dayText.implicitWidth + 20
                height: 24
                radius: 12
                color: ChatPalette.theirs(tile.light)
                border.color: ChatPalette.lift(tile.light)
                Text {
                    id: dayText
                    objectName: "chatDayLabel"
                    anchors.centerIn: parent
                    text: tile.dayLabel
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    color: ChatPalette.meta(tile.light)
                }
            }
        }

        // Avatars found in sync come as a row of cards in place of the bubble.
        AvatarResultsRow {
            visible: tile.avatarResults.length > 0
            width: parent.width
            results: tile.avatarResults
            light: tile.light
            onStartChat: card => tile.startChatRequested(card)
            onViewProfile: card => tile.viewProfileRequested(card)
        }

        Item {
            visible: tile.avatarResults.length === 0
            width: parent.width
            height: visible ? bubble.height : 0
            Rectangle {
                id: bubble
                objectName: "chatBubble_" + tile.messageId
                x: tile.mine ? parent.width - width - 8 : 8
                // Sized from the text's own one-line width, never from its laid-out column.
                width: Math.min(tile.maxBubbleWidth, Math.max(measure.implicitWidth, tile.attachments.length > 0 ? 220 : 0,
                                                              tile.replyToId !== "" ? 160 : 0, metaRow.implicitWidth + 8) + 20)
                height: inner.height + 10
                radius: 17
                color: tile.mine ? ChatPalette.mine(tile.light) : ChatPalette.theirs(tile.light)
                border.width: tile.highlighted ? 3 : (tile.light ? 1 : 0)
                border.color: tile.highlighted ? ChatPalette.quoteRail(tile.light) : ChatPalette.lift(tile.light)
                // The corner on the sender's side is tighter inside a run.
                Rectangle {
                    visible: !tile.firstInRun
                    width: 17
                    height: 17
                    x: tile.mine ? parent.width - width : 0
                    color: parent.color
                    radius: 6
                }

                Column {
                    id: inner
                    x: 10
                    y: 5
                    width: bubble.width - 20
                    spacing: 0
                    // The quote of the message this one answers.
                    Rectangle {
                        visible: tile.replyToId !== ""
                        width: parent.width
                        height: visible ? quoteColumn.height + 10 : 0
                        radius: 8
                        color: ChatPalette.quoteWash(tile.light)
                        Rectangle { width: 3; height: parent.height; radius: 1.5; color: ChatPalette.quoteRail(tile.light) }
                        MouseArea { anchors.fill: parent; onClicked: tile.quoteTapped(tile.replyToId) }
                        Column {
                            id: quoteColumn
                            x: 10
                            y: 5
                            width: parent.width - 18
                            Text { visible: tile.quoteName !== ""; width: parent.width; text: tile.quoteName; elide: Text.ElideRight; font.pixelSize: 11; font.weight: Font.DemiBold; color: ChatPalette.quoteRail(tile.light) }
                            Text { visible: tile.quotePreview !== ""; width: parent.width; text: tile.quotePreview; maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight; font.pixelSize: 12; color: ChatPalette.meta(tile.light) }
                        }
                    }
                    Item { visible: tile.replyToId !== ""; width: 1; height: 4 }
                    Repeater {
                        model: tile.attachments
                        delegate: Rectangle {
                            required property var modelData
                            width: Math.min(220, inner.width)
                            height: 44
                            radius: 12
                            color: Qt.rgba(ChatPalette.ink(tile.light).r, ChatPalette.ink(tile.light).g, ChatPalette.ink(tile.light).b, 0.1)
                            MaterialIcon {
                                id: kindIcon
                                x: 12
                                anchors.verticalCenter: parent.verticalCenter
                                size: 18
                                name: modelData.kind === "video" ? "videocam" : modelData.kind === "audio" ? "music_note" : modelData.kind === "image" ? "image" : "description"
                                color: ChatPalette.ink(tile.light)
                            }
                            Text {
                                anchors.left: kindIcon.right
                                anchors.leftMargin: 8
                                anchors.right: parent.right
                                anchors.rightMargin: 12
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.name !== "" ? modelData.name : "Attachment"
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                color: ChatPalette.ink(tile.light)
                            }
                            MouseArea { anchors.fill: parent; onClicked: tile.attachmentOpened(modelData.url) }
                        }
                    }
                    Text {
                        id: words
                        objectName: "chatMessageText"
                        visible: tile.content.trim() !== ""
                        width: inner.width
                        // Room on the last line for the time row laid over it.
                        text: tile.styled !== "" ? tile.styled
                              : tile.content + (tile.clock !== "" ? (tile.mine ? "\u2003\u2003\u2003\u2003\u2003" : "\u2003\u2003\u2003\u2003") : "")
                        textFormat: tile.styled !== "" ? Text.StyledText : Text.PlainText
                        wrapMode: Text.Wrap
                        lineHeight: 1.35
                        font.pixelSize: 14
                        color: ChatPalette.ink(tile.light)
                    }
                    Item { visible: !words.visible; width: metaRow.implicitWidth; height: 14 }
                    Text { id: measure; visible: false; text: words.text; font: words.font; textFormat: words.textFormat }
                }
                Row {
                    id: metaRow
                    visible: tile.clock !== ""
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 4
                    spacing: 4
                    Text {
                        objectName: "chatMessageClock"
                        text: tile.clock
                        font.pixelSize: 10
                        color: ChatPalette.meta(tile.light)
                    }
                    MaterialIcon {
                        objectName: "chatMessageTick"
                        visible: tile.tick > 0
                        name: tile.tick === 2 ? "done_all" : "done"
                        size: 13
                        color: tile.tick === 2 ? ChatPalette.readTick(tile.light) : ChatPalette.meta(tile.light)
                    }
                }
                // A tap with the right button, or a double tap, answers this message.
                MouseArea {
                    anchors.fill: parent
                    z: -1
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onDoubleClicked: tile.replyRequested(tile.messageId)
                    onClicked: mouse => { if (mouse.button === Qt.RightButton) tile.replyRequested(tile.messageId) }
                }
            }
        }
    }
}
