import QtQuick
import Quarnhold

// A feed post's video full screen: the reels player on a playlist that starts with the post,
// going on from the card's player where it was.
Item {
    id: screen
    objectName: "feedVideoPlayerScreen"
    property var post: ({})
    property QtObject handOff: null
    property real seekPositionMs: -1

    FeedVideoPlayerState {
        id: videoState
        objectName: "feedVideoPlayerState"
        post: screen.post
        handOff: screen.handOff
        seekPositionMs: screen.seekPositionMs
    }
    // Hand the player back before the reels player lets go of its pages.
    Component.onDestruction: videoState.close()

    Rectangle { anchors.fill: parent; color: "black" }

    ZqSpinner {
        objectName: "feedVideoPlayerLoading"
        anchors.centerIn: parent
        width: 32
        height: 32
        visible: !videoState.ready
        color: "white"
    }

    Loader {
        objectName: "feedVideoPlayerReels"
        anchors.fill: parent
        active: videoState.ready
        sourceComponent: ReelsFeedScreen {
            initialIndex: 0
            standalonePlayer: true
            initialPositionMs: screen.seekPositionMs
            onBackRequested: videoState.goBack()
        }
    }
}
