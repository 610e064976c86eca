import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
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
    required property bool emphasised
    required property bool lastInRun
    required property var avatarResults
    property bool light: true
    property real maxBubbleWidth: 400
    // Avatar mode: replies by swipe, no avatar column; the assistant chat: the logo beside its runs.
    property bool avatarMode: true
    readonly property bool canReply: avatarMode && messageId !== ""
    readonly property bool hasAttachments: attachments.length > 0
    // The other party's bubbles outside avatar mode leave room for the avatar column.
    readonly property real columnWidth: !avatarMode && !mine ? 34 : 0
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
            id: swipeArea
            visible: tile.avatarResults.length === 0
            width: parent.width
            height: visible ? bubble.height : 0

            // Behind the row while it is swiped: the reply arrow near the start edge.
            MaterialIcon {
                visible: row.x > 0
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                name: "reply"
                size: 20
                color: tile.light ? "#FF6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
                opacity: Math.min(1, row.x / (swipeArea.width * 0.22))
            }

            Item {
                id: row
                objectName: "chatSwipeRow_" + tile.messageId
                width: parent.width
                height: parent.height
                // Swiped from the start edge only; past 22% of the row it answers the message,
                // and the row always springs back.
                DragHandler {
                    id: swipe
                    enabled: tile.canReply
                    target: row
                    yAxis.enabled: false
                    xAxis.minimum: 0
                    xAxis.maximum: swipeArea.width * 0.4
                    onActiveChanged: {
                        if (active) return
                        if (row.x > swipeArea.width * 0.22) tile.replyRequested(tile.messageId)
                        springBack.start()
                    }
                }
                NumberAnimation { id: springBack; target: row; property: "x"; to: 0; duration: 180; easing.type: Easing.OutCubic }

            // The assistant's logo closes each of its runs.
            Rectangle {
                objectName: "chatAvatarColumn"
                visible: tile.columnWidth > 0 && tile.lastInRun
                x: 8
                anchors.bottom: bubble.bottom
                anchors.bottomMargin: 2
                width: 28
                height: 28
                radius: 14
                color: "transparent"
                border.width: 1.2
                border.color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.45)
                Image {
                    anchors.fill: parent
                    anchors.margins: 3
                    source: "qrc:/assets/images/logo.svg"
                    sourceSize.width: 56
                    sourceSize.height: 56
                    fillMode: Image.PreserveAspectFit
                }
            }

            // The glow of a message just jumped to: up over 360 ms, down over 840 ms, once.
            Rectangle {
                id: glow
                property real t: 0
                readonly property real intensity: Math.max(0, Math.min(1, t < 0.3 ? t / 0.3 : (1 - t) / 0.7))
                visible: intensity > 0
                x: bubble.x - 3 * intensity
                y: bubble.y - 3 * intensity
                width: bubble.width + 6 * intensity
                height: bubble.height + 6 * intensity
                radius: bubble.radius + 3 * intensity
                color: Qt.rgba(ChatPalette.quoteRail(tile.light).r, ChatPalette.quoteRail(tile.light).g,
                               ChatPalette.quoteRail(tile.light).b, 0.55 * intensity)
                NumberAnimation { id: flash; target: glow; property: "t"; from: 0; to: 1; duration: 1200 }
                Connections {
                    target: tile
                    function onHighlightedChanged() { if (tile.highlighted) flash.restart() }
                }
                Component.onCompleted: if (tile.highlighted) flash.restart()
            }

            Rectangle {
                id: bubble
                objectName: "chatBubble_" + tile.messageId
                // The keyboard and screen readers: the message is read out, and Return answers it
                // (the pointer's double tap, right click or swipe).
                activeFocusOnTab: tile.canReply
                Accessible.role: Accessible.StaticText
                Accessible.name: tile.content
                Accessible.focusable: tile.canReply
                Accessible.onPressAction: if (tile.canReply) tile.replyRequested(tile.messageId)
                Keys.onReturnPressed: if (tile.canReply) tile.replyRequested(tile.messageId)
                Keys.onEnterPressed: if (tile.canReply) tile.replyRequested(tile.messageId)
                ZqFocusRing { targetRadius: 17 }
                readonly property real insetX: tile.hasAttachments ? 3 : 10
                readonly property real insetY: tile.hasAttachments ? 3 : 5
                x: tile.mine ? parent.width - width - 8 : 8 + tile.columnWidth
                // Sized from the text's own one-line width, never from its laid-out column.
                width: Math.min(tile.maxBubbleWidth, Math.max(measure.implicitWidth + (tile.hasAttachments ? 14 : 0),
                                                              tile.hasAttachments ? 220 : 0,
                                                              tile.replyToId !== "" ? 160 : 0, metaRow.implicitWidth + 8) + 2 * insetX)
                height: inner.height + 2 * insetY
                radius: 17
                color: tile.mine ? ChatPalette.mine(tile.light) : ChatPalette.theirs(tile.light)
                border.width: tile.light ? 1 : 0
                border.color: ChatPalette.lift(tile.light)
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
                    x: bubble.insetX
                    y: bubble.insetY
                    width: bubble.width - 2 * bubble.insetX
                    spacing: 0
                    // The quote of the message this one answers.
                    Rectangle {
                        visible: tile.replyToId !== ""
                        width: parent.width
                        height: visible ? quoteColumn.height + 10 : 0
                        radius: 8
                        color: ChatPalette.quoteWash(tile.light)
                        Rectangle { width: 3; height: parent.height; radius: 1.5; color: ChatPalette.quoteRail(tile.light) }
                        ZqPressArea { name: "Go to the quoted message"; anchors.fill: parent; enabled: tile.avatarMode; onClicked: tile.quoteTapped(tile.replyToId) }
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
                        delegate: Item {
                            id: attachment
                            required property var modelData
                            // Pictures show themselves; one that fails becomes a row like any file.
                            readonly property bool picture: modelData.kind === "image" && shot.status !== Image.Error
                            width: picture ? shot.shownWidth : Math.min(220, inner.width)
                            height: (picture ? shot.shownHeight : 44) + (words.visible || !metaRow.visible ? 4 : 0)
                            Image {
                                id: shot
                                objectName: "chatAttachmentPicture"
                                readonly property real shownWidth: Math.min(220, inner.width)
                                readonly property real shownHeight: status === Image.Ready && implicitWidth > 0
                                                                   ? Math.min(260, shownWidth * implicitHeight / implicitWidth) : 140
                                visible: attachment.picture && status === Image.Ready
                                width: shownWidth
                                height: shownHeight
                                source: attachment.modelData.kind === "image" ? attachment.modelData.url : ""
                                sourceSize.width: 440
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                                layer.enabled: visible && GraphicsInfo.api !== GraphicsInfo.Software
                                layer.effect: OpacityMask {
                                    maskSource: Rectangle { width: shot.width; height: shot.height; radius: 12 }
                                }
                            }
                            Rectangle {
                                visible: attachment.picture && shot.status !== Image.Ready
                                width: 220
                                height: 140
                                radius: 12
                                color: Qt.rgba(ChatPalette.ink(tile.light).r, ChatPalette.ink(tile.light).g, ChatPalette.ink(tile.light).b, 0.1)
                                BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; running: parent.visible }
                            }
                            Rectangle {
                                objectName: "chatAttachmentRow"
                                visible: !attachment.picture
                                width: parent.width
                                height: 44
                                radius: 12
                                color: Qt.rgba(ChatPalette.ink(tile.light).r, ChatPalette.ink(tile.light).g, ChatPalette.ink(tile.light).b, 0.1)
                                MaterialIcon {
                                    id: kindIcon
                                    x: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    size: 18
                                    name: attachment.modelData.kind === "video" ? "videocam" : attachment.modelData.kind === "audio" ? "music_note" : "description"
                                    color: ChatPalette.ink(tile.light)
                                }
                                Text {
                                    anchors.left: kindIcon.right
                                    anchors.leftMargin: 8
                                    anchors.right: parent.right
                                    anchors.rightMargin: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: attachment.modelData.name !== "" ? attachment.modelData.name : "Attachment"
                                    elide: Text.ElideRight
                                    font.pixelSize: 13
                                    color: ChatPalette.ink(tile.light)
                                }
                                ZqPressArea { name: "Open the attachment"; anchors.fill: parent; onClicked: tile.attachmentOpened(attachment.modelData.url) }
                            }
                        }
                    }
                    Text {
                        id: words
                        objectName: "chatMessageText"
                        visible: tile.content.trim() !== ""
                        width: inner.width - leftPadding - rightPadding
                        leftPadding: tile.hasAttachments ? 7 : 0
                        rightPadding: leftPadding
                        topPadding: tile.hasAttachments ? 1 : 0
                        bottomPadding: tile.hasAttachments ? 2 : 0
                        // Room on the last line for the time row laid over it.
                        text: tile.emphasised ? tile.styled
                              : tile.content + (tile.clock !== "" ? (tile.mine ? "\u2003\u2003\u2003\u2003\u2003" : "\u2003\u2003\u2003\u2003") : "")
                        textFormat: tile.emphasised ? Text.StyledText : Text.PlainText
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
                    anchors.rightMargin: tile.hasAttachments ? 10 : bubble.insetX
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: tile.hasAttachments ? 5 : bubble.insetY
                    spacing: 4
                    ChatTimestamp {
                        objectName: "chatMessageClock"
                        clock: tile.clock
                        light: tile.light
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
                    enabled: tile.canReply
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onDoubleClicked: tile.replyRequested(tile.messageId)
                    onClicked: mouse => { if (mouse.button === Qt.RightButton) tile.replyRequested(tile.messageId) }
                }
            }
            }
        }
    }
}
