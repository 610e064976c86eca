import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// Square tiles of a request's pictures and clips; one tile at a time opens to the grid's
// width (a clip plays inline, a picture shows whole).
Item {
    id: root
    required property var items
    required property real maxHeight
    required property string keyPrefix

    readonly property real gridWidth: width > 0 ? width : 320
    readonly property real side: grid.tileSide(gridWidth)

    implicitWidth: 320
    implicitHeight: root.items.length > 0 ? flow.implicitHeight : 0
    visible: root.items.length > 0
    Accessible.name: "Pictures and clips"
    Accessible.role: Accessible.Grouping

    ReviewMediaGridState {
        id: grid
        items: root.items
        onOpenIndexChanged: if (openIndex >= 0) Qt.callLater(root.revealOpened)
    }

    // Scrolls the nearest scrolling ancestor so that the opened tile is in view.
    function revealOpened() {
        const tile = root.openedTile;
        if (!tile) return;
        for (let p = root.parent; p; p = p.parent) {
            if (p.contentY === undefined || p.contentHeight === undefined) continue;
            const y = tile.mapToItem(p.contentItem, 0, 0).y;
            const bottom = y + tile.height - p.height;
            let target = p.contentY;
            if (y < p.contentY) target = y;
            else if (bottom > p.contentY) target = Math.min(bottom, y);
            target = Math.max(0, Math.min(target, p.contentHeight - p.height));
            reveal.target = p;
            reveal.to = target;
            reveal.restart();
            return;
        }
    }
    property Item openedTile: null
    NumberAnimation { id: reveal; property: "contentY"; duration: 180; easing.type: Easing.OutCubic }

    Flow {
        id: flow
        width: root.gridWidth
        spacing: 8
        Repeater {
            model: root.items
            delegate: Column {
                id: cell
                required property var modelData
                required property int index
                readonly property bool opened: grid.openIndex === index
                readonly property bool isClip: modelData.type === "video"
                width: opened ? root.gridWidth : root.side
                spacing: 4
                bottomPadding: 2
                onOpenedChanged: if (opened) root.openedTile = cell

                // Closed tile.
                Rectangle {
                    objectName: root.keyPrefix + "_tile_" + cell.index
                    visible: !cell.opened
                    width: root.side
                    height: root.side
                    radius: 10
                    clip: true
                    color: RequestInks.fieldFill
                    border.width: 1
                    border.color: RequestInks.fieldBorder
                    Accessible.role: Accessible.Button
                    Accessible.name: grid.openLabelAt(cell.index)
                    Loader {
                        anchors.fill: parent
                        anchors.margins: 1
                        active: !cell.opened
                        sourceComponent: cell.isClip ? clipTile : pictureTile
                    }
                    Component {
                        id: clipTile
                        ReviewMediaClipTile { item: cell.modelData; markSize: 24; radius: 9 }
                    }
                    Component {
                        id: pictureTile
                        ReviewMediaPicture { address: cell.modelData.url; radius: 9 }
                    }
                    TapHandler { onTapped: grid.openIndex = cell.index }
                }

                // Opened tile.
                Rectangle {
                    objectName: root.keyPrefix + "_open_" + cell.index
                    visible: cell.opened
                    width: root.gridWidth
                    height: cell.opened ? (cell.isClip ? root.maxHeight : Math.min(root.maxHeight, openLoader.item ? openLoader.item.implicitHeight : root.gridWidth / 2)) : 0
                    radius: 10
                    clip: true
                    color: cell.isClip ? RequestInks.clipBackdrop : RequestInks.fieldFill
                    border.width: 1
                    border.color: RequestInks.fieldBorder
                    Loader {
                        id: openLoader
                        anchors.fill: parent
                        active: cell.opened
                        sourceComponent: cell.isClip ? openClip : openPicture
                    }
                    Component {
                        id: openClip
                        Item {
                            Loader {
                                anchors.fill: parent
                                sourceComponent: ReviewMediaView.player ? ReviewMediaView.player : inlinePlayer
                                onLoaded: if (item.address !== undefined) item.address = cell.modelData.url
                            }
                            Component {
                                id: inlinePlayer
                                VideoPlayerWidget {
                                    property string address: cell.modelData.url
                                    source: address
                                    looping: false
                                }
                            }
                            Rectangle {
                                objectName: root.keyPrefix + "_close_" + cell.index
                                anchors.top: parent.top
                                anchors.right: parent.right
                                anchors.margins: 6
                                width: 28
                                height: 28
                                radius: 14
                                color: Qt.rgba(0, 0, 0, 0.55)
                                Accessible.role: Accessible.Button
                                Accessible.name: grid.closeLabelAt(cell.index)
                                MaterialIcon { anchors.centerIn: parent; name: "close"; size: 16; color: "white" }
                                TapHandler { onTapped: grid.openIndex = -1 }
                            }
                        }
                    }
                    Component {
                        id: openPicture
                        Item {
                            implicitHeight: picture.naturalSize.width > 0
                                            ? root.gridWidth * picture.naturalSize.height / picture.naturalSize.width
                                            : root.gridWidth / 2
                            Accessible.role: Accessible.Button
                            Accessible.name: grid.closeLabelAt(cell.index)
                            ReviewMediaPicture {
                                id: picture
                                anchors.fill: parent
                                crop: false
                                radius: 9
                                address: cell.modelData.url
                            }
                            TapHandler { onTapped: grid.openIndex = -1 }
                        }
                    }
                }

                Text {
                    objectName: root.keyPrefix + "_label_" + cell.index
                    visible: cell.modelData.label.length > 0
                    width: parent.width
                    text: cell.modelData.label
                    font.pixelSize: 12
                    color: RequestInks.mutedInk
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }
}
