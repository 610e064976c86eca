import QtQuick
import QtMultimedia
import Quarnhold

// A video post's picture: the poster, and over it a silent looping preview while the card is
// mostly in view. A tap hands the running player to the video screen.
Item {
    id: thumb
    objectName: "feedVideoThumbnail"
    property string videoUrl: ""
    property string posterUrl: ""
    property string postId: ""
    // The visible share of the thumbnail (0 to 1), from the enclosing list.
    property real share: 0
    readonly property alias player: player
    signal tapped(real positionMs, QtObject handOff)

    implicitHeight: frame.height

    FeedVideoThumbnail {
        id: player
        objectName: "feedVideoThumbnailState"
        videoUrl: thumb.videoUrl
        postId: thumb.postId
        videoSink: output.videoSink
        onTapped: (positionMs, handOff) => thumb.tapped(positionMs, handOff)
    }
    onShareChanged: player.visibilityChanged(share)
    Component.onCompleted: player.visibilityChanged(share)
    Component.onDestruction: player.unmount()

    Rectangle {
        id: frame
        width: thumb.width
        height: Math.min(400, width * 9 / 16)
        radius: 16
        color: ZqDtColors.elevatedBg
        border.color: ZqDtColors.border
        clip: true

        Image {
            id: poster
            objectName: "feedVideoPoster"
            anchors.fill: parent
            anchors.margins: 1
            source: thumb.posterUrl
            visible: status === Image.Ready
            asynchronous: true
            cache: true
            fillMode: Image.PreserveAspectCrop
        }
        VideoOutput {
            id: output
            objectName: "feedVideoOutput"
            anchors.fill: parent
            anchors.margins: 1
            visible: player.ready && !player.handedOff
            fillMode: VideoOutput.PreserveAspectCrop
        }
        Rectangle {
            objectName: "feedVideoPlayMark"
            visible: !player.ready || player.handedOff
            anchors.centerIn: parent
            width: 52
            height: 52
            radius: 26
            color: Qt.rgba(0, 0, 0, 0.6)
            ZqGlyph { anchors.centerIn: parent; name: "play_arrow"; size: 30; color: "white" }
        }
        ZqPressArea { anchors.fill: parent; name: "Play the video"; onClicked: player.handOff()
            // Inside the area: what lies outside it is clipped.
            ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
        }

        ZqHoverable {
            accessibleName: "Mute"
            checkable: true
            checked: player.muted
            objectName: "feedVideoMute"
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 10
            width: 32
            height: 32
            radius: 16
            action: () => player.toggleMute()
            Rectangle { anchors.fill: parent; radius: 16; color: Qt.rgba(0, 0, 0, 0.6); z: -1 }
            ZqGlyph { anchors.centerIn: parent; name: player.muted ? "volume_off" : "volume_up"; size: 18; color: "white" }
        }
    }
}
