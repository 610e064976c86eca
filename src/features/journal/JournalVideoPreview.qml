import QtQuick
import QtMultimedia
import Quarnhold

// The picked video, full screen and looping, before it is sent. A tap pauses or plays it; a
// video that cannot play keeps its spinner, and the close button still works.
Rectangle {
    id: page
    objectName: "journalVideoPreview"
    required property string videoPath
    signal closed()

    color: "black"
    implicitWidth: 420
    implicitHeight: 860

    VideoPlayerController {
        id: player
        // The player takes a file path as it is (it makes the file URL itself).
        source: page.videoPath
        autoPlay: true
        looping: true
        videoSink: output.videoSink
    }
    // An aspect ratio of exactly 0 means the player does not know it yet.
    readonly property real shape: player.aspectRatio === 0 ? 16 / 9 : player.aspectRatio

    Item {
        id: body
        anchors.fill: parent

        VideoOutput {
            id: output
            objectName: "journalVideoPreviewOutput"
            anchors.centerIn: parent
            visible: player.isInitialized
            width: Math.min(parent.width, parent.height * page.shape)
            height: width / page.shape
            fillMode: VideoOutput.PreserveAspectFit
            ZqPressArea { anchors.fill: parent; name: "Play or pause"; onClicked: player.togglePlayPause() }
        }
        ZqSpinner {
            objectName: "journalVideoPreviewSpinner"
            anchors.centerIn: parent
            visible: !player.isInitialized
            width: 32
            height: 32
            color: "white"
        }
    }

    ZqHoverable {
        accessibleName: "Close the video"
        objectName: "journalVideoPreviewClose"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 8
        anchors.rightMargin: 8
        implicitWidth: 40
        implicitHeight: 40
        radius: 20
        hoverColor: Qt.rgba(1, 1, 1, 0.12)
        action: () => {
            page.closed()
            Navigation.modals.closeTop(null)
        }
        Item {
            width: 40
            height: 40
            ZqGlyph { anchors.centerIn: parent; name: "close"; size: 28; color: "white" }
        }
    }
}
