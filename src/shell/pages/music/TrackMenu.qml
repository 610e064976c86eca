import QtQuick
import QtQuick.Controls
import Quarnhold

// A song's menu: its entries by the song's state and ownership, then "Add to playlist" with
// the person's playlists. The chosen entry runs once the menu has closed.
Popup {
    id: menu
    objectName: "trackMenu"
    focus: true
    required property DesktopMusicViewState view
    property string key: ""
    property var entries: []
    property bool choosingPlaylist: false
    PopupNode { popup: menu; name: menu.choosingPlaylist ? "Add to playlist" : "Song menu" }

    function openFor(k, anchor, ax, ay) {
        key = k
        entries = view.menuFor(k)
        choosingPlaylist = false
        const p = anchor.mapToItem(Overlay.overlay, ax, ay)
        x = Math.min(p.x, Overlay.overlay.width - width - 8)
        y = Math.min(p.y, Overlay.overlay.height - implicitHeight - 8)
        open()
    }
    function run(entry) {
        const k = key
        close()
        Qt.callLater(() => menu.view.choose(k, entry))
    }

    parent: Overlay.overlay
    padding: 4
    width: 208
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        radius: 8
        color: ZqDtColors.elevatedBg
        border.width: 1
        border.color: ZqDtColors.borderStrong
    }

    component MenuRow: ZqHoverable {
        id: row
        accessibleName: label
        accessibleRole: Accessible.MenuItem
        property string icon
        property string label
        width: parent ? parent.width : 200
        implicitHeight: 34
        radius: 6
        Row {
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            ZqGlyph { name: row.icon; size: 15; color: ZqDtColors.textSecondary; anchors.verticalCenter: parent.verticalCenter }
            Text { text: row.label; font: ZqDtText.body.font; color: ZqDtText.body.color; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    contentItem: Column {
        // The entries are a menu of items, as the message menu's are.
        Accessible.role: Accessible.PopupMenu
        Accessible.name: menu.choosingPlaylist ? "Add to playlist" : "Song menu"
        // The arrows move through the entries as in any menu, round at the ends.
        Keys.onDownPressed: Window.activeFocusItem.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
        Keys.onUpPressed: Window.activeFocusItem.nextItemInFocusChain(false).forceActiveFocus(Qt.TabFocusReason)
        Repeater {
            model: menu.choosingPlaylist ? [] : menu.entries
            delegate: MenuRow {
                required property var modelData
                objectName: "trackMenu_" + modelData.key
                icon: modelData.icon
                label: modelData.label
                action: () => menu.run(modelData.key)
            }
        }
        MenuRow {
            objectName: "trackMenu_playlist"
            visible: !menu.choosingPlaylist && menu.view.playlistChoices.length > 0
                     && menu.entries.length > 0 && menu.entries[0].key !== "retry"
            icon: "playlist_add_rounded"
            label: "Add to playlist"
            action: () => { menu.choosingPlaylist = true }
        }
        Repeater {
            model: menu.choosingPlaylist ? menu.view.playlistChoices : []
            delegate: MenuRow {
                required property var modelData
                objectName: "trackMenuPlaylist_" + modelData.name
                icon: "queue_music_rounded"
                label: modelData.name
                action: () => {
                    const k = menu.key
                    menu.close()
                    menu.view.addToPlaylist(k, modelData.id)
                }
            }
        }
    }
}
