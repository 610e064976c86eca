import QtQuick
import QtQuick.Controls
import Quarnhold

// One post of the feed: the author's picture, name and the post's age, the text, the kind
// badge, the first picture or the video poster, and the comment, like and share actions.
Item {
    id: card
    objectName: "feedPost_" + postId

    required property JournalFeedViewState feed
    required property string postId
    required property string authorName
    required property string authorPicture
    required property bool hasProfile
    required property string age
    required property string content
    required property string badgeLabel
    required property string badgeIcon
    required property string badgeColor
    required property string imageUrl
    required property int imageCount
    required property bool isVideo
    required property string posterUrl
    required property string commentsText
    required property string likesText
    required property bool liked

    implicitHeight: body.implicitHeight + 24 + 1

    Row {
        id: body
        x: 16
        y: 12
        width: card.width - 32
        spacing: 12

        Rectangle {
            objectName: "feedPostPicture"
            width: 40
            height: 40
            radius: 20
            color: ZqDtColors.elevatedBg
            border.color: ZqDtColors.border
            clip: true
            ZqGlyph {
                anchors.centerIn: parent
                visible: face.status !== Image.Ready
                name: "person_rounded"
                size: 20
                color: ZqDtColors.textSecondary
            }
            Image {
                id: face
                anchors.fill: parent
                anchors.margins: 1
                source: card.authorPicture
                visible: status === Image.Ready
                asynchronous: true
                fillMode: Image.PreserveAspectCrop
            }
        }

        Column {
            width: body.width - 52
            spacing: 6

            Item {
                width: parent.width
                height: Math.max(name.implicitHeight, 24)
                Text {
                    id: name
                    objectName: "feedPostAuthor"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - when.implicitWidth - 32)
                    text: card.authorName
                    elide: Text.ElideRight
                    font: ZqDtText.bodyStrong.font
                    color: ZqDtColors.textPrimary
                }
                Text {
                    id: when
                    objectName: "feedPostAge"
                    anchors.left: name.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: " · " + card.age
                    font: ZqDtText.body.font
                    color: ZqDtColors.textSecondary
                }
                ZqIconButton {
                    id: menuButton
                    objectName: "feedPostMenu"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    size: 26
                    icon: "more_horiz"
                    tooltip: "More"
                    visible: menuRows.length > 0
                    readonly property var menuRows: card.feed.menuFor(card.postId)
                    action: () => menu.open()
                    Popup {
                        id: menu
                        objectName: "feedPostMenuPopup"
                        x: menuButton.width - width
                        y: menuButton.height + 4
                        padding: 6
                        background: Rectangle {
                            radius: 10
                            color: ZqDtColors.elevatedBg
                            border.color: ZqDtColors.border
                        }
                        contentItem: Column {
                            Repeater {
                                model: menuButton.menuRows
                                delegate: ZqHoverable {
                                    required property var modelData
                                    objectName: "feedPostMenu_" + modelData.key
                                    width: 200
                                    height: 34
                                    radius: 6
                                    action: () => { menu.close(); card.feed.menuChosen(card.postId, modelData.key) }
                                    Row {
                                        x: 10
                                        anchors.verticalCenter: parent.verticalCenter
                                        spacing: 10
                                        ZqGlyph { name: modelData.icon; size: 16; color: modelData.destructive ? "#F4212E" : ZqDtColors.textPrimary }
                                        Text {
                                            text: modelData.label
                                            font: ZqDtText.body.font
                                            color: modelData.destructive ? "#F4212E" : ZqDtColors.textPrimary
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
            Text {
                objectName: "feedPostText"
                width: parent.width
                TapHandler { onTapped: card.feed.openPost(card.postId) }
                visible: card.content.length > 0
                text: card.content
                wrapMode: Text.Wrap
                maximumLineCount: 25
                elide: Text.ElideRight
                textFormat: Text.PlainText
                font: ZqDtText.body.font
                color: ZqDtColors.textPrimary
            }
            Row {
                objectName: "feedPostBadge"
                visible: card.badgeLabel.length > 0
                spacing: 4
                ZqGlyph { name: card.badgeIcon; size: 14; color: card.badgeColor || ZqDtColors.textSecondary }
                Text { text: card.badgeLabel; font: ZqDtText.caption.font; color: card.badgeColor || ZqDtColors.textSecondary }
            }
            Rectangle {
                objectName: "feedPostMedia"
                visible: card.posterUrl.length > 0 || card.isVideo
                width: parent.width
                height: visible ? Math.min(400, Math.max(100, width * 0.6)) : 0
                radius: 12
                color: ZqDtColors.elevatedBg
                border.color: ZqDtColors.border
                clip: true
                Image {
                    anchors.fill: parent
                    anchors.margins: 1
                    source: card.posterUrl
                    asynchronous: true
                    fillMode: Image.PreserveAspectCrop
                }
                Rectangle {
                    visible: card.isVideo
                    anchors.centerIn: parent
                    width: 52
                    height: 52
                    radius: 26
                    color: "#99000000"
                    ZqGlyph { anchors.centerIn: parent; name: "play_arrow"; size: 30; color: "white" }
                }
                Rectangle {
                    visible: card.imageCount > 1
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 8
                    width: counter.implicitWidth + 12
                    height: 22
                    radius: 11
                    color: "#99000000"
                    Text { id: counter; anchors.centerIn: parent; text: "1/" + card.imageCount; color: "white"; font: ZqDtText.caption.font }
                }
            }
            Row {
                objectName: "feedPostActions"
                spacing: 24
                topPadding: 4
                FeedActionIcon {
                    objectName: "feedPostComments"
                    icon: "chat_bubble_outline"
                    count: card.commentsText
                    tooltip: "Reply"
                    action: () => card.feed.openPost(card.postId)
                }
                FeedActionIcon {
                    objectName: "feedPostLike"
                    icon: card.liked ? "favorite" : "favorite_border"
                    count: card.likesText
                    activeColor: "#F91880"
                    active: card.liked
                    tooltip: card.liked ? "Unlike" : "Like"
                    action: () => card.feed.toggleLike(card.postId)
                }
            }
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: ZqDtColors.border
    }
}
