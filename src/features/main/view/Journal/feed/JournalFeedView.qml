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

    ZqSpinner {
        objectName: "feedLoading"
        anchors.centerIn: parent
        width: 28
        height: 28
        visible: feedState.view === "loading"
        color: ZqDtColors.accent
    }

    Column {
        objectName: "feedEmpty"
        visible: feedState.view === "empty"
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 48)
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

    ListView {
        id: list
        objectName: "feedList"
        anchors.fill: parent
        visible: feedState.view === "posts"
        clip: true
        model: feedState.posts
        boundsBehavior: Flickable.StopAtBounds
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
            readonly property real share: feedState.visibleShare(y, height, list.contentY, list.height)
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

    ZqHoverable {
        objectName: "feedNewPostsPill"
        visible: feedState.pillCount > 0
        anchors.horizontalCenter: parent.horizontalCenter
        y: 16
        radius: 16
        implicitWidth: pill.implicitWidth + 24
        implicitHeight: 32
        action: () => { list.contentY = list.originY; feedState.pillTapped() }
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
