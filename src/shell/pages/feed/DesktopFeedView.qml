import QtQuick
import Quarnhold

// The feed destination: the page header with its refresh button over the feed tab in a fixed
// centre column.
Rectangle {
    id: page
    objectName: "desktopFeedView"
    property int destination: -1
    color: ZqDtColors.contentBg

    // A load that found nothing is said as it ends, the keyboard staying where it is (on
    // Refresh, say): the welcome's words are otherwise met only by reading the screen.
    property bool loadUnderWay: true
    function tellLoad() {
        const state = tab.feedState
        const underWay = state.refreshing || state.view === "loading"
        const ended = page.loadUnderWay && !underWay
        page.loadUnderWay = underWay
        if (ended && state.view === "empty" && page.visible)
            Navigation.announcer.say("Welcome to your feed. Post something, or follow a few people and their posts will show up here.")
    }
    Connections {
        target: tab.feedState
        function onChanged() { Qt.callLater(page.tellLoad) }
    }

    ZqPageHeader {
        id: header
        width: parent.width
        title: "Feed"
        subtitle: "What people here are thinking about"
        actions: [
            Component {
                ZqGhostButton {
                    objectName: "feedRefresh"
                    label: tab.feedState.refreshLabel
                    icon: tab.feedState.newPostsCount < 1 ? "refresh" : "arrow_upward"
                    active: tab.feedState.newPostsCount >= 1
                    action: () => tab.feedState.refresh()
                }
            }
        ]
    }

    Item {
        id: column
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: Math.min(780, parent.width)
        JournalFeedView {
            id: tab
            anchors.fill: parent
            anchors.rightMargin: 1
        }
        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: ZqDtColors.border
        }
    }

    Loader {
        objectName: "feedRailHolder"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.left: column.right
        // The rail only where the row is wide enough for both.
        active: page.width >= 1120
        sourceComponent: FeedRightRail {}
    }
}
