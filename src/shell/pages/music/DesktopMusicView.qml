import QtQuick
import QtQuick.Controls
import Quarnhold

// The desktop music page: the sidebar, then the header (title, counts, search, Play all,
// Shuffle, Refresh) over the body the view state chooses.
Item {
    id: page
    objectName: "desktopMusicView"

    // The first shown, enabled control of the page's main column that the keyboard reaches from `from`.
    function focusMainAfter(from) {
        if (!from || !from.activeFocus) return
        const inMain = (item) => {
            for (let at = item; at; at = at.parent)
                if (at === main) return true
            return false
        }
        for (let at = from.nextItemInFocusChain(true); at && at !== from; at = at.nextItemInFocusChain(true))
            if (inMain(at) && at.visible && at.enabled) return at.forceActiveFocus(Qt.TabFocusReason)
    }

    DesktopMusicViewState {
        id: musicState
        onAskRename: (key, oldTitle) => renameDialog.ask(key, oldTitle)
        onAskDelete: (key, question) => deleteDialog.ask(key, question)
        onRenameFinished: (title, text) => resultDialog.show(title, text)
    }

    component SecondaryAction: ZqHoverable {
        id: secondary
        accessibleName: label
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

    component PlayAllButton: ZqHoverable {
        id: playAllButton
        accessibleName: "Play all"
        radius: 8
        implicitWidth: playAllRow.implicitWidth + 24
        implicitHeight: 32
        hoverColor: ZqDtColors.light ? Qt.rgba(0, 0, 0, 0.05) : Qt.rgba(1, 1, 1, 0.06)
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: "transparent"
            border.width: 1
            border.color: ZqDtColors.border
        }
        Row {
            id: playAllRow
            anchors.centerIn: parent
            spacing: 6
            ZqGlyph { name: "play_arrow_rounded"; size: 16; color: ZqDtColors.light ? "#5A6472" : "#9BA6B4"; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Play all"; font: ZqDtText.label.font; color: ZqDtText.label.color; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    component CoverCard: Item {
        id: card
        required property var modelData
        property string shelfKey
        // A song on two shelves is told apart by the shelf it is played from.
        property string shelfTitle
        // Runs with the card's key.
        property var play: null
        // Opens the song's menu: with the key, and where (an item, a point in it).
        property var openMenu: null
        width: 168
        height: 220
        ZqHoverable {
            id: cover
            accessibleName: "Play " + card.modelData.title + (card.shelfTitle !== "" ? " from " + card.shelfTitle : "")
            objectName: "musicHomeCard_" + card.shelfKey + "_" + card.modelData.key
            width: 168
            height: 168
            radius: 8
            hoverColor: "transparent"
            action: () => card.play(card.modelData.key)
            // The menu key or Shift+F10 offers the song's menu, as on a row of the table.
            Keys.onMenuPressed: card.openMenu(card.modelData.key, cover, 0, cover.height)
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                    card.openMenu(card.modelData.key, cover, 0, cover.height)
                    event.accepted = true
                }
            }
            TrackArtwork { artworkUrl: card.modelData.artworkUrl; size: 168; radius: 8 }
            Rectangle {
                visible: cover.hovered
                x: 168 - width - 8
                y: 168 - height - 8
                width: 38
                height: 38
                radius: 19
                color: ZqDtColors.accent
                layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                layer.effect: ShadowEffect { verticalOffset: 3; blur: 10; color: Qt.rgba(0, 0, 0, 0.28) }
                ZqGlyph {
                    anchors.centerIn: parent
                    name: "play_arrow_rounded"
                    size: 22
                    color: ZqDtColors.light ? "#ffffff" : "#06121C"
                }
            }
        }
        Column {
            y: 176
            width: parent.width
            spacing: 2
            Text {
                width: parent.width
                text: card.modelData.title
                elide: Text.ElideRight
                font.family: ZqDtText.body.family
                font.pixelSize: ZqDtText.body.size
                font.weight: Font.DemiBold
                color: ZqDtColors.textPrimary
            }
            Text {
                visible: card.modelData.artist !== ""
                width: parent.width
                text: card.modelData.artist
                elide: Text.ElideRight
                font: ZqDtText.caption.font
                color: ZqDtText.caption.color
            }
        }
    }

    // A window under 620 pixels wide has the phone layout: the library page, with the side menu
    // and the bottom bar around it.
    readonly property bool phone: (Window.window ? Window.window.width : width) < 620

    Loader {
        objectName: "musicPhoneLayout"
        anchors.fill: parent
        active: page.phone
        z: 2
        sourceComponent: Rectangle {
            color: AppThemeService.scaffoldBackground
            MusicLibraryView {
                id: phonePage
                width: parent.width
                height: parent.height - navBar.height
                seriesRow: Component {
                    SeriesRow {
                        objectName: "music-series-row"
                        x: 12
                        width: phonePage.width - 24
                        store: "music"
                        title: "Audiobooks & podcasts"
                        titleColor: AppThemeService.isLightMode ? "#1A1A2E" : "white"
                        posterWidth: 140
                    }
                }
                onMenuRequested: drawer.open()
            }
            CommonBottomNavBar {
                id: navBar
                anchors.bottom: parent.bottom
                width: parent.width
                current: "music"
            }
            // Raised, the global player covers the bars; the assistant stays above it.
            Loader {
                anchors.centerIn: parent
                active: phonePage.playerRaised
                sourceComponent: GlobalMusicPlayerOverlay {}
            }
            FloatingAIAssistantButton { bottomInset: navBar.height }
            CommonTopMenuDrawer {
                id: drawer
                onItemSelected: item => phonePage.menuSelected(item)
            }
        }
    }

    MusicSidebar {
        id: sidebar
        view: musicState
        visible: !page.phone
        width: 216
        height: parent.height
        onNewPlaylist: playlistDialog.ask()
        // Return on a selection puts the keyboard on the page's first control, not ten Tabs
        // away past the rest of the sidebar. Once the selection is shown.
        onChosenByKeyboard: (from) => Qt.callLater(page.focusMainAfter, from)
    }

    Item {
        id: main
        visible: !page.phone
        anchors.left: sidebar.right
        anchors.right: parent.right
        height: parent.height

        // The title and its counts, the search field beside them while both fit on the line
        // (under them when not: a big font), then the actions; each part as tall as its text.
        Item {
            id: header
            objectName: "musicViewHeader"
            width: parent.width
            height: actions.y + actions.height + 12
            readonly property bool searchBeside: titles.implicitWidth + 24 + search.width <= width - 64
            Column {
                id: titles
                x: 32
                y: 20
                spacing: 2
                Text {
                    objectName: "musicViewTitle"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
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
                x: header.searchBeside ? header.width - 32 - width : 32
                y: header.searchBeside ? 28 : titles.y + titles.height + 10
                width: Math.min(280, header.width - 64)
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
            Flow {
                id: actions
                x: 32
                y: Math.max(72, titles.y + titles.height + 12, search.y + search.height + 12)
                width: header.width - 64
                spacing: 8
                ZqButton {
                    objectName: "musicPlayAll"
                    icon: "play_arrow_rounded"
                    label: "Play all"
                    action: musicState.canPlay ? () => musicState.playAll() : null
                }
                SecondaryAction {
                    objectName: "musicShuffle"
                    icon: "shuffle_rounded"
                    label: "Shuffle"
                    // Plays every song in a shuffled order: not the player's Shuffle toggle.
                    accessibleName: "Play all shuffled"
                    clickable: musicState.canPlay
                    opacity: musicState.canPlay ? 1 : 0.45
                    action: musicState.canPlay ? () => musicState.shuffle() : null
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

            // The home: shelves of covers around the series row, or the series row and the
            // empty library.
            Item {
                objectName: "musicHome"
                visible: musicState.body === "home"
                anchors.fill: parent
                readonly property bool light: ZqDtColors.light
                readonly property color secondaryInk: light ? "#5A6472" : "#9BA6B4"

                Component {
                    id: seriesRowComponent
                    Item {
                        width: homeList.width
                        height: seriesRow.height
                        // The row's own heading sits 16 in; this lines it up with the shelves.
                        SeriesRow {
                            id: seriesRow
                            objectName: "desktop-music-series-row"
                            x: 16
                            width: parent.width - 32
                            store: "music"
                            title: "Audiobooks & podcasts"
                            titleColor: ZqDtColors.light ? "#10151C" : "#EDF1F6"
                            posterWidth: 140
                        }
                    }
                }



                id: musicHomeItem

                ListView {
                    id: homeList
                    objectName: "musicHomeShelves"
                    visible: musicState.shelves.count > 0
                    anchors.fill: parent
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: musicState.shelves
                    footer: Item { width: 1; height: 32 }
                    HoverHandler {
                        id: shelvesHover
                        onHoveredChanged: musicState.holdShelves(shelvesHover.hovered)
                    }
                    delegate: Column {
                        id: shelfColumn
                        required property string rowId
                        required property string title
                        required property string subtitle
                        required property var cards
                        required property int index
                        objectName: "musicShelf_" + rowId
                        width: homeList.width
                        // The series row follows the picked-up shelf, or leads when there is none.
                        Loader {
                            active: shelfColumn.index === 0 && shelfColumn.rowId !== "pickup"
                            visible: active
                            sourceComponent: seriesRowComponent
                        }
                        Item { width: 1; height: 24 }
                        Item {
                            x: 32
                            width: parent.width - 64
                            height: heading.implicitHeight
                            Column {
                                id: heading
                                spacing: 2
                                Text { text: shelfColumn.title; font: ZqDtText.title.font; color: ZqDtText.title.color }
                                Text { text: shelfColumn.subtitle; font: ZqDtText.body.font; color: musicHomeItem.secondaryInk }
                            }
                            PlayAllButton {
                                objectName: "musicShelfPlayAll_" + shelfColumn.rowId
                                accessibleName: "Play all " + shelfColumn.title
                                anchors.right: parent.right
                                anchors.bottom: parent.bottom
                                action: () => musicState.playShelf(shelfColumn.rowId)
                            }
                        }
                        Item { width: 1; height: 12 }
                        ListView {
                            width: parent.width
                            height: 220
                            orientation: ListView.Horizontal
                            leftMargin: 32
                            rightMargin: 32
                            spacing: 16
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            model: shelfColumn.cards
                            delegate: CoverCard {
                                shelfKey: shelfColumn.rowId
                                shelfTitle: shelfColumn.title
                                play: (key) => musicState.playCard(shelfColumn.rowId, key)
                                openMenu: (key, anchor, x, y) => songMenu.openFor(key, anchor, x, y)
                            }
                        }
                        Item { width: 1; height: 4 }
                        Item {
                            x: 32
                            width: parent.width - 64
                            height: 24
                            Rectangle { anchors.verticalCenter: parent.verticalCenter; width: parent.width; height: 1; color: ZqDtColors.border }
                        }
                        Loader {
                            active: shelfColumn.rowId === "pickup"
                            visible: active
                            sourceComponent: seriesRowComponent
                        }
                    }
                }

                Column {
                    visible: musicState.shelves.count === 0
                    anchors.fill: parent
                    Loader { sourceComponent: seriesRowComponent }
                    Item {
                        width: parent.width
                        height: parent.height - y
                        Column {
                            objectName: "musicHomeEmpty"
                            anchors.centerIn: parent
                            spacing: 8
                            ZqGlyph {
                                anchors.horizontalCenter: parent.horizontalCenter
                                name: "library_music_rounded"
                                size: 40
                                color: musicHomeItem.light ? "#8A94A2" : "#6B7684"
                            }
                            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Your library is empty"; font: ZqDtText.title.font; color: ZqDtText.title.color }
                            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Make a track and it will show up here."; font: ZqDtText.body.font; color: musicHomeItem.secondaryInk }
                        }
                    }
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
