import QtQuick
import QtQuick.Controls
import Quarnhold

// The feed tab: the public timeline page by page, with its loading, empty and end states and
// the new-posts pill.
Item {
    id: tab
    objectName: "journalFeedView"
    readonly property alias feedState: feedState

    JournalFeedViewState { id: feedState; objectName: "journalFeedState" }
    // Shown again: ages and likes are read afresh, not left as they were when hidden.
    onVisibleChanged: if (visible) feedState.reshown()
    // How far past the top a pull must go to reload.
    readonly property real pullDistance: 70

    ZqSpinner {
        objectName: "feedRefreshing"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 12
        z: 2
        width: 22
        height: 22
        visible: feedState.refreshing && feedState.view !== "loading"
        color: ZqDtColors.accent
    }

    ZqSpinner {
        objectName: "feedLoading"
        anchors.centerIn: parent
        width: 28
        height: 28
        visible: feedState.view === "loading"
        color: ZqDtColors.accent
    }

    // Nothing to show: the composer and the welcome, pullable even when it fits.
    Flickable {
        id: empty
        objectName: "feedEmpty"
        visible: feedState.view === "empty"
        anchors.fill: parent
        contentHeight: Math.max(height + 1, emptyColumn.implicitHeight)
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (contentY < -tab.pullDistance) feedState.pullToRefresh()
        Column {
            id: emptyColumn
            width: empty.width
            FeedComposerBar {
                width: parent.width
                avatarUrl: feedState.composerAvatarUrl
                onOpenRequested: feedState.openComposer()
            }
            Item { width: 1; height: Math.max(40, empty.height / 2 - 140) }
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(420, empty.width - 48)
                spacing: 10
                ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "article"; size: 40; color: ZqDtColors.textTertiary }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Welcome to your feed"
                    font: ZqDtText.title.font
                    color: ZqDtColors.textPrimary
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Post something, or follow a few people and their posts will show up here."
                    font: ZqDtText.body.font
                    color: ZqDtColors.textSecondary
                }
            }
        }
    }

    ListView {
        id: list
        objectName: "feedList"
        anchors.fill: parent
        visible: feedState.view === "posts"
        clip: true
        model: feedState.posts
        // Pulled down past its top, the list reloads from the first page.
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (contentY - originY < -tab.pullDistance) feedState.pullToRefresh()
        header: FeedComposerBar {
            width: ListView.view.width
            avatarUrl: feedState.composerAvatarUrl
            onOpenRequested: feedState.openComposer()
        }
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        Component.onCompleted: if (feedState.savedScrollOffset > 0) Qt.callLater(() => list.contentY = feedState.savedScrollOffset)
        Component.onDestruction: feedState.leave(list.contentY)
        onContentYChanged: {
            feedState.listMoved(contentY - originY)
            feedState.scrolled(contentY - originY, Math.max(0, contentHeight - height))
        }

        delegate: JournalFeedItem {
            id: post
            width: ListView.view.width
            feed: feedState
            share: feedState.visibleShare(y, height, list.contentY, list.height)
            viewTop: list.contentY
            viewHeight: list.visible ? list.height : 0
            onShareChanged: if (list.visible) feedState.cardVisibility(postId, share)
            Component.onCompleted: feedState.cardVisibility(postId, share)
            Component.onDestruction: feedState.cardVisibility(postId, 0)
        }

        footer: Item {
            width: ListView.view.width
            height: 80
            ZqSpinner {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 16
                width: 20
                height: 20
                visible: feedState.footer === "spinner"
                color: ZqDtColors.accent
            }
            Text {
                objectName: "feedCaughtUp"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 16
                visible: feedState.footer === "end"
                text: "You're all caught up"
                font: ZqDtText.label.font
                color: ZqDtColors.textSecondary
            }
        }
    }

    NumberAnimation { id: toTop; target: list; property: "contentY"; duration: 400; easing.type: Easing.OutCubic }

    ZqHoverable {
        accessibleName: feedState.pillText
        objectName: "feedNewPostsPill"
        visible: feedState.pillCount > 0
        anchors.horizontalCenter: parent.horizontalCenter
        y: 16
        radius: 16
        implicitWidth: pill.implicitWidth + 24
        implicitHeight: 32
        action: () => { toTop.to = list.originY; toTop.restart(); feedState.pillTapped() }
        Rectangle { anchors.fill: parent; radius: 16; color: ZqDtColors.accent; z: -1 }
        Row {
            id: pill
            anchors.centerIn: parent
            spacing: 6
            ZqGlyph { name: "arrow_upward"; size: 16; color: ZqDtColors.onAccent }
            Text { text: feedState.pillText; font: ZqDtText.bodyStrong.font; color: ZqDtColors.onAccent }
        }
    }
}
