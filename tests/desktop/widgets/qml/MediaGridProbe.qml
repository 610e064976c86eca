import QtQuick
import Quarnhold

// A music grid of ten tiles at the width the test gives.
ZqMediaGrid {
    id: grid
    width: 1000
    height: 900
    aspectRatio: 0.78
    maxTileWidth: 240
    crossAxisSpacing: 12
    mainAxisSpacing: 12
    model: 10
    delegate: Rectangle {
        required property int index
        objectName: "tile" + index
        width: grid.tileWidth
        height: grid.tileHeight
        color: ZqDtColors.accent
    }
}
