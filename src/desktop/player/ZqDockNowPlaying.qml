import QtQuick
import QtQuick.Layouts
import Quarnhold

// The player strip at the foot of the dock while a song is loaded.
// Still to come: the song's title and transport (no audio player yet).
Rectangle {
    objectName: "zqDockNowPlaying"
    implicitHeight: NowPlayingController.hasCurrentTrack ? 52 : 0
    visible: implicitHeight > 0
    color: ZqDtColors.railBg

    Rectangle { width: parent.width; height: 1; color: ZqDtColors.border }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        ZqGlyph { name: "music_note_rounded"; size: 18; color: ZqDtColors.accent }
        Text {
            Layout.fillWidth: true
            text: "Now playing"
            elide: Text.ElideRight
            font: ZqDtText.caption.font
            color: ZqDtText.caption.color
        }
    }
}
