import QtQuick
import Quarnhold

// Names the current avatar and the number of others, and opens the picker. Shows nothing for
// fewer than two avatars; while the current avatar is still loading an invisible row of the
// same size holds its place. `wrap`, when given, frames the row: a component with an `row`
// property and a `rowSlot` item that the row is put into.
Item {
    id: tile
    objectName: "avatarSwitcherTile"

    property Component wrap: null
    signal switched()

    readonly property int mode: tileModel.mode
    readonly property bool holding: tileModel.mode === AvatarSwitcherTileModel.Holding
    readonly property Item framed: frame.item ? (frame.item as Item) : row

    visible: tileModel.mode !== AvatarSwitcherTileModel.Hidden
    implicitWidth: visible ? framed.implicitWidth : 0
    implicitHeight: visible ? framed.implicitHeight : 0

    AvatarSwitcherTileModel {
        id: tileModel
        objectName: "avatarSwitcherModel"
        onSwitched: tile.switched()
    }

    Item {
        id: content
        objectName: "avatarSwitcherContent"
        anchors.fill: parent
        opacity: tile.holding ? 0 : 1
        enabled: !tile.holding

        AvatarCurrentRow {
            id: row
            width: parent.width
            option: tileModel.option
            othersCount: tileModel.othersCount
            onTapped: tileModel.openPicker()
        }

        Loader {
            id: frame
            width: parent.width
            active: tile.wrap !== null
            sourceComponent: tile.wrap
            onLoaded: {
                item.row = row
                row.parent = item.rowSlot
            }
        }
    }
}
