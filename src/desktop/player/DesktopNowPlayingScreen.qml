import QtQuick
import QtQuick.Layouts
import Quarnhold

// The full player over the content area.
// Still to come: tabs, cover, lyrics and video stages, transport and queue (no audio player yet).
Rectangle {
    objectName: "desktopNowPlayingScreen"
    color: ZqDtColors.contentBg

    RowLayout {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 12
        Item { Layout.fillWidth: true }
        ZqIconButton {
            objectName: "fullPlayerCollapse"
            icon: "expand_more_rounded"
            tooltip: "Close the player"
            action: () => NowPlayingController.collapseFullPlayer()
        }
    }
    ZqEmptyState {
        anchors.centerIn: parent
        icon: "music_note_rounded"
        title: "Nothing playing"
    }
}
