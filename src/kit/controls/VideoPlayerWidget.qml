import QtQuick
import Quarnhold

// The small inline player of one video (a web address or a file path): a spinner on black
// while it loads, an error panel when loading fails, else the video at its own aspect ratio
// with a play mark while paused, a 4 px progress strip at the bottom and tap to pause/play.
Item {
    id: root
    objectName: "videoPlayerWidget"

    required property string source
    property bool autoPlay: true
    property bool looping: false

    readonly property alias controller: player
    clip: true
    implicitWidth: 320
    implicitHeight: width / player.aspectRatio

    VideoPlayerController {
        id: player
        source: root.source
        autoPlay: root.autoPlay
        looping: root.looping
        videoSink: output.item ? output.item.videoSink : null
    }

    // Loading view.
    Rectangle {
        objectName: "videoPlayerLoading"
        anchors.fill: parent
        visible: player.view === "loading"
        color: "black"
        ZqSpinner {
            anchors.centerIn: parent
            width: 36
            height: 36
            stroke: 4
            color: AppThemeService.textPrimary
        }
    }

    // Error view.
    Rectangle {
        objectName: "videoPlayerError"
        anchors.fill: parent
        visible: player.view === "error"
        color: "black"
        Column {
            x: 24
            width: parent.width - 48
            anchors.verticalCenter: parent.verticalCenter
            MaterialIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "error_outline"
                size: 48
                color: "#EF5350"
            }
            Item { width: 1; height: 16 }
            Text {
                objectName: "videoPlayerErrorTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "Failed to load video"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: AppThemeService.textPrimary
            }
            Item { width: 1; height: 8 }
            Text {
                objectName: "videoPlayerErrorMessage"
                width: parent.width
                text: player.errorMessage
                font.pixelSize: 12
                color: AppThemeService.textSecondary
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }
    }

    // Player view: the video, the play mark, the progress strip; a tap toggles play/pause.
    Item {
        id: view
        objectName: "videoPlayerView"
        anchors.fill: parent
        visible: player.view === "player"

        // Named by address, so that a view holding a player reads no media module until it makes one.
        Loader {
            id: output
            anchors.centerIn: parent
            width: Math.min(parent.width, parent.height * player.aspectRatio)
            height: width / player.aspectRatio
            source: "qrc:/Quarnhold/kit/controls/VideoPlayerOutput.qml"
        }

        Rectangle {
            objectName: "videoPlayerPlayMark"
            anchors.centerIn: parent
            visible: !player.playing
            width: 48 + 2 * 16
            height: width
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.3)
            MaterialIcon {
                anchors.centerIn: parent
                name: "play_arrow"
                size: 48
                color: AppThemeService.textPrimary
            }
        }

        Rectangle {
            objectName: "videoPlayerProgress"
            visible: player.hasController
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 4
            color: AppThemeService.dividerColor
            Rectangle {
                objectName: "videoPlayerProgressValue"
                visible: player.progressShown
                height: parent.height
                width: parent.width * Math.max(0, Math.min(1, player.progress))
                color: "#42A5F5"
            }
        }

        ZqPressArea {
            anchors.fill: parent
            name: "Play or pause"
            onClicked: player.togglePlayPause()
        }
    }
}
