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
    required property string avatarId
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
    required property var imageUrls
    required property string videoUrl
    required property bool isMusic
    required property string audioUrl
    required property string musicTitle
    required property string musicArtist
    required property real durationMs
    required property string sourceId
    required property string userId
    // The post's own word on the author's mark; undefined: the mark asks.
    required property var authorVerified
    // The card's visible share in its list (0 to 1), and the list's viewport in the card's
    // own coordinates space (content y), so the media can measure its own share.
    property real share: 0
    property real viewTop: 0
    property real viewHeight: 0

    implicitHeight: body.implicitHeight + 24 + 1

    // A tap anywhere the parts above do not take opens the post (or the video screen).
    ZqPressArea {
        name: "Open the post"
        objectName: "feedPostTap"
        anchors.fill: parent
        onClicked: card.feed.postTapped(card.postId)
    }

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
            ZqPressArea {
                name: "Open the profile"
                cursorShape: card.hasProfile ? Qt.PointingHandCursor : Qt.ArrowCursor
                anchors.fill: parent
                onClicked: if (card.hasProfile) card.feed.openProfile(card.postId)
                // Inside the area: what lies outside it is clipped.
                ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
            }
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
                    width: Math.min(implicitWidth, parent.width - when.implicitWidth - mark.width - 35)
                    text: card.authorName
                    elide: Text.ElideRight
                    font: ZqDtText.bodyStrong.font
                    color: ZqDtColors.textPrimary
                    ZqPressArea {
                        name: "Open the profile"
                        cursorShape: card.hasProfile ? Qt.PointingHandCursor : Qt.ArrowCursor
                        anchors.fill: parent
                        onClicked: if (card.hasProfile) card.feed.openProfile(card.postId)
                    }
                }
                VerifiedMarkFor {
                    id: mark
                    objectName: "feedPostVerified"
                    anchors.left: name.right
                    leadingGap: 3
                    anchors.verticalCenter: parent.verticalCenter
                    userId: card.userId
                    verified: card.authorVerified
                    size: 1
                    interactive: true
                }
                Text {
                    id: when
                    objectName: "feedPostAge"
                    anchors.left: mark.right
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
                    accessibleName: "More for " + card.authorName + "'s post"
                    visible: menuRows.length > 0
                    readonly property var menuRows: card.feed.menuFor(card.postId)
                    action: () => menu.open()
                    ZqMenu {
                        id: menu
                        objectName: "feedPostMenuPopup"
                        name: "Post menu"
                        x: menuButton.width - width
                        y: menuButton.height + 4
                        width: 212
                        Repeater {
                            model: menuButton.menuRows
                            delegate: ZqMenuItem {
                                required property var modelData
                                objectName: "feedPostMenu_" + modelData.key
                                icon: modelData.icon
                                label: modelData.label
                                tint: modelData.destructive ? "#F4212E" : ZqDtColors.textPrimary
                                action: () => { menu.close(); card.feed.menuChosen(card.postId, modelData.key) }
                            }
                        }
                    }
                }
            }
            Text {
                objectName: "feedPostText"
                width: parent.width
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
            Item {
                objectName: "feedPostMedia"
                width: parent.width
                readonly property bool shown: card.isMusic || card.isVideo || card.imageUrls.length > 0
                visible: shown
                // Not `visible`: that goes false while a page covers the feed, and the cards
                // would shrink under the list and drop its place.
                height: shown ? (card.isMusic ? song.height : card.isVideo ? video.height : pictures.implicitHeight) : 0
                // The player and the thumbnail take their own taps; what falls through them
                // must not also open the post.
                MouseArea {
                    objectName: "feedPostMediaCatcher"
                    // Only a catch for stray taps: no control of its own.
                    Accessible.ignored: true
                    anchors.fill: parent
                    enabled: card.isMusic || card.isVideo
                }
                Loader {
                    id: song
                    width: parent.width
                    active: card.isMusic
                    sourceComponent: FeedMusicPlayer {
                        width: song.width
                        audioUrl: card.audioUrl
                        coverUrl: card.imageUrls.length > 0 ? card.imageUrls[0] : ""
                        title: card.musicTitle
                        artist: card.musicArtist
                        postId: card.postId
                        durationMs: card.durationMs
                        sourceMusicId: card.sourceId
                        avatarId: card.avatarId
                        detailMode: false
                        autoPauseWhenHidden: true
                        share: card.share
                    }
                }
                Loader {
                    id: video
                    width: parent.width
                    active: card.isVideo && !card.isMusic
                    sourceComponent: FeedVideoThumbnailView {
                        width: video.width
                        videoUrl: card.videoUrl
                        posterUrl: card.posterUrl
                        postId: card.postId
                        // The thumbnail's own share of the viewport, not the card's.
                        share: card.viewHeight > 0 ? card.feed.visibleShare(card.y + mapToItem(card, 0, 0).y, height, card.viewTop, card.viewHeight) : 0
                        onTapped: (positionMs, handOff) => card.feed.openVideo(card.postId, positionMs, handOff)
                    }
                }
                FeedMedia {
                    id: pictures
                    width: parent.width
                    visible: !card.isMusic && !card.isVideo && card.imageUrls.length > 0
                    urls: card.isMusic || card.isVideo ? [] : card.imageUrls
                    onScrolled: (offset, maximum) => card.feed.scrolled(offset, maximum)
                    onTapped: card.feed.postTapped(card.postId)
                }
            }
            Item {
                objectName: "feedPostActions"
                width: parent.width
                height: 36
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    readonly property real slot: width / 4
                    Item {
                        width: parent.slot; height: 32
                        FeedActionIcon {
                            objectName: "feedPostComments"
                            anchors.verticalCenter: parent.verticalCenter
                            icon: "chat_bubble_outline"
                            count: card.commentsText
                            tooltip: "Reply"
                            action: () => card.feed.openPost(card.postId)
                        }
                    }
                    Item {
                        width: parent.slot; height: 32
                        FeedActionIcon {
                            objectName: "feedPostRepost"
                            anchors.verticalCenter: parent.verticalCenter
                            icon: "repeat"
                            count: ""
                            tooltip: "Repost"
                            action: () => card.feed.repost(card.postId)
                        }
                    }
                    Item {
                        width: parent.slot; height: 32
                        FeedActionIcon {
                            objectName: "feedPostLike"
                            anchors.verticalCenter: parent.verticalCenter
                            icon: card.liked ? "favorite" : "favorite_border"
                            count: card.likesText
                            activeColor: "#F91880"
                            active: card.liked
                            tooltip: card.liked ? "Unlike" : "Like"
                            accessibleName: "Like"
                            checkable: true
                            checked: card.liked
                            action: () => card.feed.toggleLike(card.postId)
                        }
                    }
                    Item {
                        width: parent.slot; height: 32
                        FeedActionIcon {
                            objectName: "feedPostShare"
                            anchors.verticalCenter: parent.verticalCenter
                            icon: "share"
                            count: ""
                            tooltip: "Share"
                            accessibleName: "Share " + card.authorName + "'s post"
                            action: () => card.feed.shareFromCard(card.postId)
                        }
                    }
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
