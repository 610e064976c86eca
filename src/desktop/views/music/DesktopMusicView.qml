import QtQuick
import QtQuick.Controls
import Quarnhold

// The desktop music page: the sidebar, then the header (title, counts, search, Play all,
// Shuffle, Refresh) over the body the view state chooses.
Item {
    id: page
    objectName: "desktopMusicView"

    DesktopMusicViewState {
        id: musicState
        onAskRename: (key, oldTitle) => renameDialog.ask(key, oldTitle)
        onAskDelete: (key, question) => deleteDialog.ask(key, question)
        onRenameFinished: (title, text) => resultDialog.show(title, text)
    }

    component SecondaryAction: ZqHoverable {
        id: secondary
        property string icon
        property string label
        radius: 8
        implicitWidth: secondaryRow.implicitWidth + 24
        implicitHeight: 32
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: "transparent"
            border.width: 1
            border.color: ZqDtColors.borderStrong
        }
        Row {
            id: secondaryRow
            anchors.centerIn: parent
            spacing: 6
            ZqGlyph { name: secondary.icon; size: 16; color: ZqDtColors.textSecondary; anchors.verticalCenter: parent.verticalCenter }
            Text { text: secondary.label; font: ZqDtText.label.font; color: ZqDtColors.textSecondary; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    MusicSidebar {
        id: sidebar
        view: musicState
        width: 216
        height: parent.height
        onNewPlaylist: playlistDialog.ask()
    }

    Item {
        id: main
        anchors.left: sidebar.right
        anchors.right: parent.right
        height: parent.height

        Item {
            id: header
            width: parent.width
            height: 116
            Column {
                x: 32
                y: 20
                spacing: 2
                Text {
                    objectName: "musicViewTitle"
                    text: musicState.title
                    font: ZqDtText.display.font
                    color: ZqDtText.display.color
                }
                Text {
                    objectName: "musicViewSubtitle"
                    text: musicState.subtitle
                    font: ZqDtText.label.font
                    color: ZqDtText.label.color
                }
            }
            ZqTextField {
                id: search
                objectName: "musicSearchField"
                anchors.right: parent.right
                anchors.rightMargin: 32
                y: 28
                width: 280
                height: 32
                hint: "Search title, artist, mood, lyrics…"
                text: musicState.initialQuery
                onEdited: (text) => musicState.setQuery(text)
                ZqIconButton {
                    objectName: "musicSearchClear"
                    visible: musicState.hasQuery
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    size: 24
                    iconSize: 14
                    icon: "close_rounded"
                    tooltip: "Clear"
                    action: () => { search.text = ""; musicState.clearSearch() }
                }
            }
            Row {
                x: 32
                y: 72
                spacing: 8
                ZqButton {
                    objectName: "musicPlayAll"
                    icon: "play_arrow_rounded"
                    label: "Play all"
                    action: () => musicState.playAll()
                }
                SecondaryAction {
                    objectName: "musicShuffle"
                    icon: "shuffle_rounded"
                    label: "Shuffle"
                    action: () => musicState.shuffle()
                }
                SecondaryAction {
                    objectName: "musicRefresh"
                    icon: "refresh_rounded"
                    label: "Refresh"
                    action: () => musicState.refresh()
                }
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: ZqDtColors.border }
        }

        Item {
            id: body
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            width: parent.width

            ZqSpinner {
                objectName: "musicLoading"
                visible: musicState.body === "loading"
                anchors.centerIn: parent
                width: 20
                height: 20
                stroke: 2
                color: ZqDtColors.accent
            }

            Column {
                objectName: "musicEmpty"
                visible: musicState.body === "empty"
                anchors.centerIn: parent
                spacing: 8
                ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: musicState.emptyIcon; size: 40; color: ZqDtColors.textTertiary }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: musicState.emptyTitle; font: ZqDtText.title.font; color: ZqDtText.title.color }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: musicState.emptyText; font: ZqDtText.label.font; color: ZqDtText.label.color }
                SecondaryAction {
                    objectName: "musicEmptyClear"
                    visible: musicState.hasQuery
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: "close_rounded"
                    label: "Clear search"
                    action: () => { search.text = ""; musicState.clearSearch() }
                }
            }

            // The home: the latest songs, or the empty library.
            Item {
                objectName: "musicHome"
                visible: musicState.body === "home"
                anchors.fill: parent
                Column {
                    visible: musicState.recentlyAdded.count === 0
                    anchors.centerIn: parent
                    spacing: 8
                    ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "library_music_rounded"; size: 40; color: ZqDtColors.textTertiary }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Your library is empty"; font: ZqDtText.title.font; color: ZqDtText.title.color }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Make a track and it will show up here."; font: ZqDtText.body.font; color: ZqDtColors.textSecondary }
                }
                Column {
                    visible: musicState.recentlyAdded.count > 0
                    x: 32
                    y: 24
                    spacing: 2
                    Text { text: "Recently added"; font: ZqDtText.title.font; color: ZqDtText.title.color }
                    Text { text: "Your latest creations."; font: ZqDtText.body.font; color: ZqDtColors.textSecondary }
                }
                TrackTable {
                    visible: musicState.recentlyAdded.count > 0
                    y: 84
                    width: parent.width
                    height: parent.height - y
                    view: musicState
                    rows: musicState.recentlyAdded
                    onMenuRequested: (key, anchor, x, y) => songMenu.openFor(key, anchor, x, y)
                }
            }

            TrackTable {
                visible: musicState.body === "table"
                anchors.fill: parent
                view: musicState
                rows: musicState.tracks
                onMenuRequested: (key, anchor, x, y) => songMenu.openFor(key, anchor, x, y)
            }
        }
    }

    TrackMenu {
        id: songMenu
        view: musicState
    }

    MusicTextDialog {
        id: renameDialog
        objectName: "musicRenameDialog"
        heading: "Edit title"
        fieldLabel: "Track name"
        confirmLabel: "Save"
        property string key
        function ask(k, old) { key = k; show(old) }
        onAccepted: (text) => musicState.rename(key, text)
    }

    MusicTextDialog {
        id: playlistDialog
        objectName: "musicPlaylistDialog"
        heading: "New playlist"
        fieldLabel: "Playlist name"
        confirmLabel: "Create"
        function ask() { show("") }
        onAccepted: (text) => musicState.createPlaylist(text)
    }

    MusicConfirmDialog {
        id: deleteDialog
        objectName: "musicDeleteDialog"
        heading: "Delete track"
        cancelLabel: "Keep it"
        confirmLabel: "Delete"
        property string key
        function ask(k, question) { key = k; message = question; open() }
        onConfirmed: musicState.confirmDelete(key)
    }

    MusicConfirmDialog {
        id: resultDialog
        objectName: "musicResultDialog"
        cancelLabel: ""
        confirmLabel: "OK"
        function show(title, text) { heading = title; message = text; open() }
    }
}
