import QtQuick

// The mini-player layer the phone pages put over their content. The desktop plays through its
// own now-playing surfaces, so here the layer takes no room and draws nothing.
Item {
    objectName: "globalMusicPlayerOverlay"
    implicitWidth: 0
    implicitHeight: 0
}
