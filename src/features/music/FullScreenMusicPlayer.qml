import QtQuick
import Quarnhold

// The global player raised: building the page expands the library's player.
Item {
    objectName: "fullScreenMusicPlayer"
    MusicPlayerDock { id: dock }
    Component.onCompleted: dock.expand()
    GlobalMusicPlayerOverlay { anchors.centerIn: parent }
}
