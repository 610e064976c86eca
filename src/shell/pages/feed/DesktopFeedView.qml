import QtQuick
import Quarnhold

// The feed destination: the page header with its refresh button over the feed tab in a fixed
// centre column.
Rectangle {
    id: page
    objectName: "desktopFeedView"
    property int destination: -1
    color: ZqDtColors.contentBg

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
