import QtQuick
import QtQuick.Controls
import QtMultimedia
import Quarnhold

// A video on a black page: the cover or a teal spinner until it is ready, then the video at
// its own shape, playing at once; a tap on the body shows or hides the controls.
Rectangle {
    id: page
    objectName: "fullScreenVideoPlayer"
    required property string videoUrl
    property string title: ""
    property string thumbnailUrl: ""
    readonly property alias model: screen
    signal closed()

    color: "black"
    implicitWidth: 640
    implicitHeight: 480

    FullScreenVideoPlayerState {
        id: screen
        videoUrl: page.videoUrl
        thumbnailUrl: page.thumbnailUrl
    }
    // The controller exists only for a valid address, so an invalid one never starts a load.
    Loader {
        id: controllerLoader
        active: screen.playableUrl !== ""
        sourceComponent: VideoPlayerController {
            source: screen.playableUrl
            autoPlay: true
            videoSink: output.videoSink
            onStateChanged: if (hasError) screen.reportFailure(errorMessage)
        }
    }
    readonly property var player: controllerLoader.item
    readonly property bool ready: player !== null && player.isInitialized
    Component.onCompleted: screen.start()

    Item {
        id: body
        anchors.fill: parent
        anchors.topMargin: bar.height

        ZqPressArea { anchors.fill: parent; name: "Show or hide the controls"; onClicked: screen.toggleControls() }

        Image {
            objectName: "videoPageCover"
            anchors.fill: parent
            visible: !page.ready && screen.coverUrl !== ""
            source: screen.coverUrl
            fillMode: Image.PreserveAspectFit
            asynchronous: true
        }
        VideoOutput {
            id: output
            objectName: "videoPageOutput"
            anchors.centerIn: parent
            visible: page.ready
            width: Math.min(parent.width, parent.height * (page.ready ? page.player.aspectRatio : 16 / 9))
            height: width / (page.ready ? page.player.aspectRatio : 16 / 9)
            fillMode: VideoOutput.PreserveAspectFit
        }
        ZqSpinner {
            objectName: "videoPageSpinner"
            anchors.centerIn: parent
            visible: !page.ready
            width: 36
            height: 36
            stroke: 3
            color: "#4ECDC4"
        }
        AbstractButton {
            objectName: "videoPagePlayPause"
            anchors.centerIn: parent
            visible: page.ready && screen.showControls
            width: 72
            height: 72
            background: Rectangle { radius: 36; color: Qt.rgba(0, 0, 0, 0.5) }
            contentItem: MaterialIcon { name: page.ready && page.player.playing ? "pause" : "play_arrow"; size: 40; color: "white" }
            onClicked: page.player.togglePlayPause()
        }
        Item {
            objectName: "videoPageTimes"
            visible: page.ready && screen.showControls && page.player.hasController
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: progressSlider.top
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            height: 18
            Text {
                objectName: "videoPagePosition"
                text: page.ready ? screen.timeText(page.player.positionMs) : ""
                color: "white"
                font.pixelSize: 12
            }
            Text {
                objectName: "videoPageDuration"
                anchors.right: parent.right
                text: page.ready ? screen.timeText(page.player.durationMs) : ""
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 12
            }
        }
        Slider {
            id: progressSlider
            objectName: "videoPageProgress"
            visible: page.ready && screen.showControls && page.player.hasController
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 20
            from: 0
            to: 1
            value: page.ready ? page.player.progress : 0
            // The handle follows the player's next report, not the drag.
            onMoved: {
                page.player.seekToFraction(value)
                value = Qt.binding(function() { return page.ready ? page.player.progress : 0 })
            }
            background: Rectangle {
                x: parent.leftPadding
                y: parent.topPadding + parent.availableHeight / 2 - height / 2
                width: parent.availableWidth
                height: 4
                radius: 2
                color: "#555555"
                Rectangle { width: parent.width * parent.parent.visualPosition; height: 4; radius: 2; color: "#4ECDC4" }
            }
            handle: Rectangle {
                x: parent.leftPadding + parent.visualPosition * (parent.availableWidth - width)
                y: parent.topPadding + parent.availableHeight / 2 - height / 2
                width: 16
                height: 16
                radius: 8
                color: "#4ECDC4"
            }
        }
    }

    Rectangle {
        id: bar
        width: parent.width
        height: 56
        color: "black"
        AbstractButton {
            objectName: "videoPageClose"
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            contentItem: MaterialIcon { name: "close"; size: 24; color: "white" }
            onClicked: { page.closed(); screen.close() }
        }
        Text {
            objectName: "videoPageTitle"
            visible: page.title !== ""
            x: 56
            width: parent.width - 72
            anchors.verticalCenter: parent.verticalCenter
            text: page.title
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
    }
}
