import QtQuick
import QtQuick.Controls
import Quarnhold

// A song's menu: its entries by the song's state and ownership, then "Add to playlist" with
// the person's playlists. The chosen entry runs once the menu has closed.
ZqMenu {
    id: menu
    objectName: "trackMenu"
    name: choosingPlaylist ? "Add to playlist" : "Song menu"
    required property DesktopMusicViewState view
    property string key: ""
    property var entries: []
    property bool choosingPlaylist: false

    function openFor(k, anchor, ax, ay) {
        key = k
        entries = view.menuFor(k)
        choosingPlaylist = false
        // At the anchor; the menu's margins keep it inside the window, whatever its entries
        // come to once laid out.
        const p = anchor.mapToItem(Overlay.overlay, ax, ay)
        x = p.x
        y = p.y
        open()
    }
    function run(entry) {
        const k = key
        close()
        Qt.callLater(() => menu.view.choose(k, entry))
    }

    parent: Overlay.overlay
    width: 208

    Repeater {
        model: menu.choosingPlaylist ? [] : menu.entries
        delegate: ZqMenuItem {
            required property var modelData
            objectName: "trackMenu_" + modelData.key
            icon: modelData.icon
            label: modelData.label
            iconTint: ZqDtColors.textSecondary
            action: () => menu.run(modelData.key)
        }
    }
    ZqMenuItem {
        objectName: "trackMenu_playlist"
        visible: !menu.choosingPlaylist && menu.view.playlistChoices.length > 0
                 && menu.entries.length > 0 && menu.entries[0].key !== "retry"
        icon: "playlist_add_rounded"
        label: "Add to playlist"
        iconTint: ZqDtColors.textSecondary
        action: () => { menu.choosingPlaylist = true }
    }
    Repeater {
        model: menu.choosingPlaylist ? menu.view.playlistChoices : []
        delegate: ZqMenuItem {
            required property var modelData
            objectName: "trackMenuPlaylist_" + modelData.name
            icon: "queue_music_rounded"
            label: modelData.name
            iconTint: ZqDtColors.textSecondary
            action: () => {
                const k = menu.key
                menu.close()
                menu.view.addToPlaylist(k, modelData.id)
            }
        }
    }
}
