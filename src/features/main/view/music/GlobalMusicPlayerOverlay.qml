import QtQuick

// The global mini player's layer. On the desktop the player lives in the window's own bar, so
// this layer draws nothing and takes no room.
Item {
    objectName: "globalMusicPlayerOverlay"
    width: 0
    height: 0
}
