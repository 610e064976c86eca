import QtQuick
import QtQuick.Layouts
import Quarnhold

// The one-line player at the foot of the dock while a song is active: what plays, previous,
// play or pause, next and stop.
Rectangle {
    id: dock
    objectName: "zqDockNowPlaying"
    readonly property bool shows: NowPlayingDisplay.hasTrack && NowPlayingController.hasActiveAudio
    implicitHeight: shows ? 52 : 0
    visible: implicitHeight > 0
    color: ZqDtColors.railBg
    clip: true

    Rectangle { width: parent.width; height: 1; color: ZqDtColors.border }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 0
        TrackArtwork {
            artworkUrl: NowPlayingDisplay.artworkUrl
            size: 34
            radius: 6
        }
        ColumnLayout {
            Layout.leftMargin: 8
            Layout.fillWidth: true
            spacing: 1
            Text {
                objectName: "dockNowPlayingTitle"
                Layout.fillWidth: true
                text: NowPlayingDisplay.titleLine
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: ZqDtText.caption.family
                font.pixelSize: ZqDtText.caption.size
                font.weight: Font.DemiBold
                color: ZqDtColors.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: NowPlayingDisplay.artistLine
                elide: Text.ElideRight
                maximumLineCount: 1
                font: ZqDtText.caption.font
                color: ZqDtText.caption.color
            }
        }
        ZqIconButton {
            objectName: "dockNowPlayingPrevious"
            icon: "skip_previous_rounded"; size: 24; iconSize: 16
            tooltip: "Previous"
            action: () => NowPlayingDisplay.playPrevious()
        }
        ZqIconButton {
            objectName: "dockNowPlayingPlay"
            icon: NowPlayingDisplay.playing ? "pause_rounded" : "play_arrow_rounded"; size: 26; iconSize: 17
            tooltip: NowPlayingDisplay.playing ? "Pause" : "Play"
            // A toggle whose name stays, so the state is what a reader hears turn.
            accessibleName: "Play"
            checkable: true
            checked: NowPlayingDisplay.playing
            action: () => NowPlayingDisplay.togglePlayPause()
        }
        ZqIconButton {
            objectName: "dockNowPlayingNext"
            icon: "skip_next_rounded"; size: 24; iconSize: 16
            tooltip: "Next"
            action: () => NowPlayingDisplay.playNext()
        }
        ZqIconButton {
            objectName: "dockNowPlayingStop"
            icon: "close_rounded"; size: 24; iconSize: 14
            danger: true
            tooltip: "Stop"
            action: () => NowPlayingController.closeDockedPlayer()
        }
    }
}
