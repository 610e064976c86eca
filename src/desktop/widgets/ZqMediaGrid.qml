import QtQuick
import Quarnhold

// The desktop media grid: as many equal columns as fit tiles at most maxTileWidth wide, every
// tile aspectRatio (width ÷ height). Delegates size themselves to tileWidth × tileHeight.
Item {
    id: root
    objectName: "zqMediaGrid"

    property real aspectRatio: 1
    property real crossAxisSpacing: 0
    property real maxTileWidth: 240
    property real mainAxisSpacing: 0
    property alias model: grid.model
    property alias delegate: grid.delegate

    readonly property alias columns: layout.columns
    readonly property alias tileWidth: layout.tileWidth
    readonly property alias tileHeight: layout.tileHeight

    ZqMediaGridLayout {
        id: layout
        aspectRatio: root.aspectRatio
        crossAxisSpacing: root.crossAxisSpacing
        maxTileWidth: root.maxTileWidth
        mainAxisSpacing: root.mainAxisSpacing
        width: root.width
    }

    // Each cell carries the spacing on its right and bottom; the view is one spacing (and a
    // rounding margin) wider than the grid so that exactly `columns` cells fit across; that
    // margin holds only the last column's spacing, so clipping to it cuts nothing visible.
    GridView {
        id: grid
        objectName: "zqMediaGridView"
        x: 0
        width: root.width + root.crossAxisSpacing + 0.5
        height: root.height
        clip: true
        cellWidth: layout.tileWidth + root.crossAxisSpacing
        cellHeight: layout.tileHeight + root.mainAxisSpacing
        boundsBehavior: Flickable.StopAtBounds
    }
}
