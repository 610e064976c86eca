import QtQuick
import QtMultimedia
import Quarnhold

// The full player's video stage: the track's video, silent and in step with the audio, on
// black at its own aspect ratio. No controls: play, pause and seek come from the audio.
Item {
    id: stage
    objectName: "musicVideoStage"
    property string videoUrl: ""
    property bool active: false

    MusicVideoPlayer {
        id: video
        videoUrl: stage.videoUrl
        active: stage.active
        playing: NowPlayingDisplay.playing
        positionSource: NowPlayingDisplay.player
        videoSink: output.videoSink
    }

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "black"
        visible: video.view === MusicVideoPlayer.Video
        VideoOutput {
            id: output
            objectName: "musicVideoOutput"
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectFit
        }
        // Taps on the picture do nothing.
        MouseArea { anchors.fill: parent }
    }

    ZqEmptyState {
        objectName: "musicVideoNone"
        anchors.centerIn: parent
        visible: video.view === MusicVideoPlayer.NoVideo
        icon: "videocam_off"
        title: "No video available"
        subtitle: "This track doesn't have a music video"
    }

    ZqEmptyState {
        objectName: "musicVideoFailed"
        anchors.centerIn: parent
        visible: video.view === MusicVideoPlayer.Failed
        icon: "error_outline"
        title: "Video unavailable"
        subtitle: video.errorMessage !== "" ? video.errorMessage : "Failed to load video"
    }

    Column {
        objectName: "musicVideoLoading"
        anchors.centerIn: parent
        visible: video.view === MusicVideoPlayer.Loading
        spacing: 16
        ZqSpinner {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            stroke: 4
            color: ZqDtColors.accent
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Loading video..."
            font: ZqDtText.title.font
            color: ZqDtText.title.color
        }
    }
}
