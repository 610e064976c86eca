import QtQuick
import QtQuick.Layouts
import Quarnhold

// The player bar along the bottom of the frame while audio is active.
// Still to come: artwork, transport, scrubber and volume (no audio player yet).
Rectangle {
    id: bar
    objectName: "desktopNowPlayingBar"
    implicitHeight: 76
    color: ZqDtColors.railBg

    Rectangle { width: parent.width; height: 1; color: ZqDtColors.border }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12
        ZqGlyph { name: "music_note_rounded"; size: 22; color: ZqDtColors.accent }
        Text {
            Layout.fillWidth: true
            text: "Now playing"
            elide: Text.ElideRight
            font: ZqDtText.bodyStrong.font
            color: ZqDtText.bodyStrong.color
        }
        ZqIconButton {
            objectName: "nowPlayingBarExpand"
            icon: "expand_less_rounded"
            tooltip: "Open the player"
            action: () => NowPlayingController.openFullPlayer()
        }
    }
}
