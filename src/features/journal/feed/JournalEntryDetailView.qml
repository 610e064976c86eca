import QtQuick
import QtQuick.Controls
import Quarnhold

// One post of the feed on its own page: the post in full above its replies, with the reply
// bar fixed at the bottom.
Rectangle {
    id: page
    objectName: "journalEntryDetailView"
    // Opened over the workspace, the page names itself in the title bar.
    readonly property string breadcrumb: "Post"
    color: ZqDtColors.contentBg

    property string postId: ""
    // A link's entry: read when the feed holds no entry for the post.
    property var post: ({})
    readonly property color pink: "#F91880"
    readonly property color blue: "#1D9BF0"

    opacity: 0
    Component.onCompleted: opacity = 1
    Behavior on opacity { NumberAnimation { duration: 200 } }

    JournalEntryDetailState {
        id: detail
        objectName: "journalEntryDetailState"
        postId: page.postId
        post: page.post
        dark: !ZqDtColors.light
        onNotice: (text, kind, durationMs) => AppToasts.show(kind, text, durationMs)
        onSubmitted: input.text = ""
        onScrollToEnd: list.positionViewAtEnd()
    }

    // Taps outside a control take the focus away from the reply field: not a control.
    Item { anchors.fill: parent; Accessible.ignored: true; TapHandler { onTapped: page.forceActiveFocus() } }

    Item {
        id: bar
        width: parent.width
        height: 52
        ZqIconButton {
            objectName: "postBack"
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            icon: "arrow_back"
            tooltip: "Back"
            action: () => Navigation.back()
        }
        Text {
            x: 56
            anchors.verticalCenter: parent.verticalCenter
            text: "Post"
            font: ZqDtText.title.font
            color: ZqDtColors.textPrimary
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: ZqDtColors.border }
    }

    ListView {
        id: list
        objectName: "postCommentList"
        anchors.top: bar.bottom
        anchors.bottom: inputBar.top
        x: 0
        width: Math.min(page.width, 780)
        clip: true
        model: detail.commentRows
        boundsBehavior: Flickable.StopAtBounds
        header: Column {
            width: list.width
            spacing: 0

            Row {
                id: authorRow
                objectName: "postAuthorRow"
                // The row's visible share of the list, for the post's impression count.
                readonly property real share: {
                    list.contentY; list.height; y; height
                    if (height <= 0 || !list.visible) return 0
                    const top = mapToItem(list, 0, 0).y
                    return Math.max(0, Math.min(top + height, list.height) - Math.max(top, 0)) / height
                }
                onShareChanged: detail.authorRowVisibility(share)
                Component.onCompleted: detail.authorRowVisibility(share)
                Component.onDestruction: if (detail) detail.authorRowVisibility(0)
                x: 16
                topPadding: 14
                spacing: 12
                width: parent.width - 32
                Rectangle {
                    objectName: "postAuthorPicture"
                    width: 48
                    height: 48
                    radius: 24
                    color: ZqDtColors.elevatedBg
                    clip: true
                    ZqGlyph { anchors.centerIn: parent; visible: face.status !== Image.Ready; name: "person_rounded"; size: 24; color: ZqDtColors.textSecondary }
                    Image {
                        id: face
                        anchors.fill: parent
                        source: detail.authorPicture
                        visible: status === Image.Ready
                        asynchronous: true
                        fillMode: Image.PreserveAspectCrop
                    }
                    ZqPressArea { anchors.fill: parent; name: "Open the profile"; enabled: detail.authorNavigable; onClicked: detail.openProfile(detail.authorAvatarId)
                        // Inside the area: what lies outside it is clipped.
                        ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
                    }
                }
                Text {
                    objectName: "postAuthorName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - 60 - authorMark.width - authorFollow.width - (authorFollow.shown ? 12 : 0))
                    text: detail.authorName
                    elide: Text.ElideRight
                    font: ZqDtText.bodyStrong.font
                    color: ZqDtColors.textPrimary
                    ZqPressArea { anchors.fill: parent; name: "Open the profile"; enabled: detail.authorNavigable; onClicked: detail.openProfile(detail.authorAvatarId) }
                }
                VerifiedMarkFor {
                    id: authorMark
                    anchors.verticalCenter: parent.verticalCenter
                    userId: detail.authorUserId
                    verified: detail.authorVerified
                    size: 2
                }
                FeedFollowButton {
                    id: authorFollow
                    objectName: "postFollow"
                    anchors.verticalCenter: parent.verticalCenter
                    avatarId: detail.followable ? detail.authorAvatarId : ""
                }
            }
            Text {
                objectName: "postText"
                x: 16
                width: parent.width - 32
                topPadding: 12
                visible: detail.content.length > 0
                text: detail.content
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font: ZqDtText.body.font
                color: ZqDtColors.textPrimary
            }
            // A music post: the song's square player, following the app's one player.
            Loader {
                objectName: "postMusic"
                x: 16
                width: parent.width - 32
                active: detail.music.audioUrl !== undefined
                visible: active
                sourceComponent: FeedMusicPlayer {
                    audioUrl: detail.music.audioUrl
                    coverUrl: detail.music.cover
                    title: detail.music.title
                    artist: detail.music.artist
                    postId: detail.postId
                    durationMs: detail.music.durationMs
                    sourceMusicId: detail.music.sourceId
                    avatarId: detail.music.avatarId
                    detailMode: true
                    autoPauseWhenHidden: false
                }
            }
            Item {
                objectName: "postMedia"
                x: 16
                width: parent.width - 32
                readonly property bool shown: detail.mediaUrls.length > 0 && detail.music.audioUrl === undefined
                visible: shown
                // The frame takes the first picture's own shape; none is cropped.
                property real pictureWidth: 0
                property real pictureHeight: 0
                readonly property real frameHeight: detail.mediaFrameHeight(width, pictureWidth, pictureHeight)
                // Not `visible`, which goes false while a page covers this one.
                height: shown ? frameHeight + 12 : 0
                SwipeView {
                    id: pager
                    objectName: "postMediaPager"
                    y: 12
                    width: parent.width
                    height: parent.frameHeight
                    clip: true
                    Repeater {
                        model: detail.mediaUrls
                        Image {
                            required property string modelData
                            required property int index
                            source: modelData
                            fillMode: Image.PreserveAspectFit
                            onStatusChanged: if (status === Image.Ready && index === 0) {
                                pager.parent.pictureWidth = implicitWidth
                                pager.parent.pictureHeight = implicitHeight
                            }
                            asynchronous: true
                            ZqSpinner { anchors.centerIn: parent; visible: parent.status === Image.Loading }
                            ZqGlyph { anchors.centerIn: parent; visible: parent.status === Image.Error; name: "broken_image"; size: 40; color: ZqDtColors.textSecondary }
                        }
                    }
                }
                Rectangle {
                    visible: detail.mediaUrls.length > 1
                    anchors.right: parent.right
                    y: 20
                    anchors.rightMargin: 8
                    width: counter.implicitWidth + 14
                    height: 22
                    radius: 11
                    color: "#99000000"
                    Text { id: counter; anchors.centerIn: parent; text: (pager.currentIndex + 1) + "/" + detail.mediaUrls.length; color: "white"; font: ZqDtText.caption.font }
                }
                Row {
                    visible: detail.mediaUrls.length > 1
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 10
                    spacing: 6
                    Repeater {
                        model: detail.mediaUrls.length
                        Rectangle {
                            required property int index
                            readonly property bool current: index === pager.currentIndex
                            anchors.verticalCenter: parent.verticalCenter
                            width: current ? 8 : 6
                            height: width
                            radius: width / 2
                            color: current ? page.blue : "#9E9E9E"
                            Behavior on width { NumberAnimation { duration: 180 } }
                            Behavior on color { ColorAnimation { duration: 180 } }
                        }
                    }
                }
            }
            Text {
                objectName: "postDateLine"
                x: 16
                topPadding: 12
                bottomPadding: 12
                text: detail.dateLine
                font: ZqDtText.body.font
                color: ZqDtColors.textSecondary
            }
            Rectangle { width: parent.width; height: 1; color: ZqDtColors.border }
            Item {
                objectName: "postCounts"
                width: parent.width
                height: counts.visible || dots.visible ? 44 : 0
                Row {
                    id: counts
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 16
                    visible: detail.repliesCount.length > 0 || detail.likesCount.length > 0
                    Text {
                        objectName: "postRepliesCount"
                        visible: detail.repliesCount.length > 0
                        textFormat: Text.StyledText
                        text: "<b>" + detail.repliesCount + "</b> " + detail.repliesNoun
                        font: ZqDtText.body.font
                        color: ZqDtColors.textPrimary
                    }
                    Text {
                        objectName: "postLikesCount"
                        visible: detail.likesCount.length > 0
                        textFormat: Text.StyledText
                        text: "<b>" + detail.likesCount + "</b> " + detail.likesNoun
                        font: ZqDtText.body.font
                        color: ZqDtColors.textPrimary
                    }
                }
                Row {
                    id: dots
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    visible: detail.chakraColors.length > 0
                    Repeater {
                        model: detail.chakraColors
                        Rectangle { required property string modelData; width: 8; height: 8; radius: 4; color: modelData }
                    }
                }
            }
            Rectangle { width: parent.width; height: 1; color: ZqDtColors.border }
            Row {
                objectName: "postActions"
                width: parent.width
                height: 48
                Repeater {
                    model: [
                        { key: "reply", icon: "chat_bubble_outline", tip: "Reply" },
                        { key: "repost", icon: "repeat", tip: "Repost" },
                        { key: "like", icon: detail.liked ? "favorite" : "favorite_border", tip: detail.liked ? "Unlike" : "Like" },
                        { key: "share", icon: "ios_share", tip: "Share" }
                    ]
                    Item {
                        required property var modelData
                        width: parent.width / 4
                        height: parent.height
                        FeedActionIcon {
                            objectName: "postAction_" + modelData.key
                            anchors.centerIn: parent
                            icon: modelData.icon
                            tooltip: modelData.tip
                            active: modelData.key === "like" && detail.liked
                            activeColor: page.pink
                            action: () => {
                                if (modelData.key === "reply") list.positionViewAtEnd()
                                else if (modelData.key === "repost") detail.repost()
                                else if (modelData.key === "like") detail.toggleLike()
                                else if (modelData.key === "share") detail.share()
                            }
                        }
                    }
                }
            }
            Rectangle { width: parent.width; height: 1; color: ZqDtColors.border }
            Text {
                x: 16
                topPadding: 14
                bottomPadding: 6
                text: "Replies"
                font: ZqDtText.title.font
                color: ZqDtColors.textPrimary
            }
            ZqSpinner {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: detail.commentsView === "loading"
                color: ZqDtColors.accent
            }
            Text {
                objectName: "postRepliesFailed"
                x: 16
                visible: detail.commentsView === "error"
                text: "Failed to load replies"
                font: ZqDtText.body.font
                color: ZqDtColors.textSecondary
            }
            Column {
                objectName: "postNoReplies"
                width: parent.width
                visible: detail.commentsView === "empty"
                topPadding: 24
                spacing: 6
                ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "chat_bubble_outline"; size: 36; color: ZqDtColors.textTertiary }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "No replies yet"; font: ZqDtText.bodyStrong.font; color: ZqDtColors.textPrimary }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Be the first to reply"; font: ZqDtText.body.font; color: ZqDtColors.textSecondary }
            }
        }
        footer: Item { width: list.width; height: 24 }
        delegate: Loader {
            required property var modelData
            width: list.width
            sourceComponent: modelData.kind === "comment" || modelData.kind === "reply" ? commentRow : toggleRow
            property var row: modelData
        }
    }

    Component {
        id: toggleRow
        Item {
            readonly property var row: parent ? parent.row : ({})
            height: 30
            Text {
                objectName: "postRepliesToggle_" + row.commentId
                x: 68
                anchors.verticalCenter: parent.verticalCenter
                text: row.text || ""
                font: ZqDtText.label.font
                color: page.blue
                ZqPressArea { anchors.fill: parent; name: parent.text; onClicked: detail.toggleReplies(row.commentId) }
            }
        }
    }

    Component {
        id: commentRow
        Item {
            id: entry
            readonly property var row: parent ? parent.row : ({})
            readonly property bool reply: row.kind === "reply"
            readonly property int indent: reply ? 68 : 16
            readonly property int face: reply ? 28 : 36
            objectName: "postComment_" + row.commentId
            height: content.implicitHeight + 20
            Row {
                id: content
                x: entry.indent
                y: 10
                width: (entry.parent ? entry.parent.width : 0) - entry.indent - 16
                spacing: 10
                Rectangle {
                    width: entry.face
                    height: entry.face
                    radius: entry.face / 2
                    color: ZqDtColors.elevatedBg
                    clip: true
                    ZqGlyph { anchors.centerIn: parent; visible: pic.status !== Image.Ready; name: "person_rounded"; size: entry.face / 2; color: ZqDtColors.textSecondary }
                    Image { id: pic; anchors.fill: parent; source: entry.row.picture || ""; visible: status === Image.Ready; asynchronous: true; fillMode: Image.PreserveAspectCrop }
                    ZqPressArea { anchors.fill: parent; name: "Open the profile"; onClicked: detail.openProfile(entry.row.profileId)
                        // Inside the area: what lies outside it is clipped.
                        ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
                    }
                }
                Column {
                    width: content.width - entry.face - 10
                    spacing: 4
                    Row {
                        spacing: 6
                        Text {
                            text: entry.row.name || ""
                            elide: Text.ElideRight
                            width: Math.min(implicitWidth, content.width - 140)
                            font: ZqDtText.bodyStrong.font
                            color: ZqDtColors.textPrimary
                            ZqPressArea { anchors.fill: parent; name: "Open the profile"; onClicked: detail.openProfile(entry.row.profileId) }
                        }
                        VerifiedMarkFor { anchors.verticalCenter: parent.verticalCenter; userId: entry.row.creatorId || ""; size: 0 }
                        Text { text: entry.row.age || ""; font: ZqDtText.caption.font; color: ZqDtColors.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                    }
                    Text {
                        objectName: "postCommentText"
                        width: parent.width
                        text: entry.row.text || ""
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        font: ZqDtText.body.font
                        color: ZqDtColors.textPrimary
                    }
                    Row {
                        spacing: 14
                        FeedActionIcon {
                            objectName: "postCommentLike"
                            icon: entry.row.liked ? "favorite" : "favorite_border"
                            count: entry.row.likes || ""
                            active: entry.row.liked === true
                            activeColor: page.pink
                            tooltip: "Like"
                            action: () => detail.likeComment(entry.row.commentId)
                        }
                        ZqHoverable {
                            accessibleName: "Reply"
                            objectName: "postCommentReply"
                            visible: !entry.reply
                            radius: 6
                            implicitWidth: replyText.implicitWidth + 12
                            implicitHeight: 30
                            action: () => detail.setReplyMode(entry.row.commentId, entry.row.name)
                            Text { id: replyText; anchors.centerIn: parent; text: "Reply"; font: ZqDtText.label.font; color: ZqDtColors.textSecondary }
                        }
                        ZqIconButton {
                            objectName: "postCommentDelete"
                            visible: entry.row.own === true
                            size: 26
                            icon: "delete_outline"
                            color: "#B3F4212E"
                            tooltip: "Delete"
                            action: () => detail.deleteComment(entry.row.commentId)
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: inputBar
        objectName: "commentInputBar"
        anchors.bottom: parent.bottom
        width: parent.width
        height: column.implicitHeight + 16
        color: ZqDtColors.contentBg
        Rectangle { width: parent.width; height: 1; color: ZqDtColors.border }
        Column {
            id: column
            x: 12
            y: 8
            width: Math.min(page.width, 780) - 24
            spacing: 6
            Row {
                objectName: "commentReplyingTo"
                visible: detail.replyTargetName.length > 0
                spacing: 6
                ZqGlyph { name: "reply"; size: 16; color: page.blue; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Replying to " + detail.replyTargetName; font: ZqDtText.caption.font; color: ZqDtColors.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                ZqIconButton { objectName: "commentCancelReply"; size: 22; icon: "close"; tooltip: "Cancel"; action: () => detail.cancelReplyMode() }
            }
            Row {
                spacing: 10
                Rectangle {
                    width: 36
                    height: 36
                    radius: 18
                    color: ZqDtColors.elevatedBg
                    clip: true
                    anchors.verticalCenter: parent.verticalCenter
                    ZqGlyph { anchors.centerIn: parent; visible: me.status !== Image.Ready; name: "person_rounded"; size: 18; color: ZqDtColors.textSecondary }
                    Image { id: me; anchors.fill: parent; source: detail.inputPicture; visible: status === Image.Ready; asynchronous: true; fillMode: Image.PreserveAspectCrop }
                }
                ZqTextField {
                    id: input
                    objectName: "commentInput"
                    width: column.width - 36 - 44 - 20
                    icon: ""
                    hint: detail.inputHint
                    enabled: !detail.submitting
                    onSubmitted: detail.submit(input.text)
                }
                Item {
                    width: 44
                    height: 40
                    ZqSpinner { anchors.centerIn: parent; visible: detail.submitting; color: ZqDtColors.accent }
                    ZqIconButton {
                        objectName: "commentSend"
                        anchors.centerIn: parent
                        visible: !detail.submitting
                        icon: "send"
                        tooltip: "Send"
                        color: input.text.trim().length > 0 ? page.blue : ZqDtColors.textTertiary
                        action: () => detail.submit(input.text)
                    }
                }
            }
        }
    }
}
