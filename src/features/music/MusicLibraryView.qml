import QtQuick
import QtQuick.Controls
import Quarnhold

// The phone-layout music page: the bar (side menu, title, search, "more"), the selection
// strip, then the home, a song list, the search's results or the listening history, as the
// view state chooses. The host brings the side menu and the series row (other areas).
Item {
    id: page
    objectName: "musicLibraryView"
    property Component seriesRow: null
    signal menuRequested()
    // The side menu's choice, by the entry's name.
    function menuSelected(item) { libraryState.menuSelected(item) }

    readonly property bool light: AppThemeService.isLightMode
    readonly property color accent: libraryState.accent
    function alpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    MusicLibraryViewState {
        id: libraryState
        onFocusSearch: Qt.callLater(() => { searchField.forceActiveFocus(); searchField.cursorPosition = searchField.text.length })
        onAskDelete: (key, question) => { deleteDialog.key = key; deleteDialog.question = question; deleteDialog.open() }
        onAskTitle: (key, oldTitle) => { titleDialog.key = key; titleField.text = oldTitle; titleDialog.open(); titleField.forceActiveFocus() }
        onAskPlaylist: key => { libraryState.openPicker(key); pickerDialog.open() }
    }
    MusicPlayerDock { id: dock }
    // Where the global player sits while docked; raised, the host's top layer holds it.
    readonly property bool playerRaised: dock.expanded

    // A tap the body's controls do not take closes the keyboard.
    MouseArea {
        // Lets the press through to the controls below: not a control.
        Accessible.ignored: true
        anchors.fill: parent
        onPressed: mouse => { page.forceActiveFocus(); mouse.accepted = false }
    }

    // ---- the bar
    Item {
        id: bar
        width: parent.width
        height: 56 + (libraryState.searchOpen ? 74 : 0)
        CardIconButton {
            objectName: "musicLibraryMenu"
            x: 8
            y: 10
            icon: "menu"
            label: "Menu"
            onTapped: page.menuRequested()
        }
        Text {
            objectName: "musicLibraryTitle"
            x: 56
            y: 0
            height: 56
            verticalAlignment: Text.AlignVCenter
            text: libraryState.title
            font.pixelSize: 22
            font.weight: Font.Bold
            color: AppThemeService.textPrimary
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: 10
            CardIconButton {
                objectName: libraryState.searchOpen ? "musicLibraryCloseSearch" : "musicLibrarySearch"
                icon: libraryState.searchOpen ? "close" : "search"
                label: "Search"
                checkable: true
                checked: libraryState.searchOpen
                onTapped: libraryState.searchOpen ? libraryState.closeSearch() : libraryState.openSearch()
            }
            CardIconButton {
                id: more
                objectName: "musicLibraryMore"
                visible: !libraryState.searchOpen
                icon: "more_vert"
                label: "More for the library"
                onTapped: moreMenu.open()
                ZqMenu {
                    id: moreMenu
                    name: "Library menu"
                    y: more.height + 4
                    x: more.width - width
                    width: 230
                    padding: 6
                    background: Rectangle { radius: 14; color: AppThemeService.sheetBackground; border.width: 1; border.color: AppThemeService.dividerColor }
                    ZqMenuItem {
                        objectName: "musicLibraryCleanup"
                        implicitHeight: 44
                        icon: "cleaning_services"
                        iconTint: "#FF9800"
                        label: "Clean Failed Tracks"
                        action: () => { moreMenu.close(); libraryState.cleanupFailed() }
                    }
                }
            }
        }
        // The search bar, while search is open.
        Item {
            visible: libraryState.searchOpen
            y: 56
            width: parent.width
            height: 74
            AppTextField {
                id: searchField
                objectName: "musicLibrarySearchField"
                x: 16
                y: 10
                width: parent.width - 32
                leftPadding: 42
                rightPadding: 42
                placeholderText: "Search titles, artists, genres, moods, lyrics"
                text: libraryState.query
                onTextEdited: libraryState.setQuery(text)
                onAccepted: page.forceActiveFocus()
                MaterialIcon { x: 12; anchors.verticalCenter: parent.verticalCenter; name: "search"; size: 20; color: AppThemeService.textHint }
                CardIconButton {
                    objectName: "musicLibrarySearchClear"
                    visible: libraryState.showClear
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "clear"
                    label: "Clear"
                    size: 18
                    onTapped: libraryState.clearSearch()
                }
            }
        }
    }

    // ---- the selection strip
    Item {
        id: strip
        y: bar.height
        width: parent.width
        height: 50
        ListView {
            objectName: "playlistSelector"
            x: 12
            width: parent.width - 12 - plus.width - 20
            height: parent.height
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            boundsBehavior: Flickable.DragAndOvershootBounds
            model: libraryState.chips
            delegate: Rectangle {
                id: chip
                required property string chipId
                required property string label
                required property bool selected
                objectName: "playlistChip_" + label
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                height: 34
                width: chipRow.implicitWidth + 28
                radius: 17
                color: selected ? "transparent" : (page.light ? AppThemeService.cardColor : "#262626")
                gradient: selected ? chosen : null
                border.width: selected ? 1.2 : 1
                border.color: selected ? page.alpha(page.accent, 0.34) : AppThemeService.cardBorderColor
                Behavior on color { ColorAnimation { duration: 220 } }
                Gradient {
                    id: chosen
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: page.accent }
                    GradientStop { position: 1; color: page.light ? Qt.tint(page.accent, Qt.rgba(1, 1, 1, 0.18)) : page.alpha(page.accent, 0.68) }
                }
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle { visible: chip.selected; width: 6; height: 6; radius: 3; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: chip.label
                        font.pixelSize: 13
                        font.weight: chip.selected ? Font.Bold : Font.DemiBold
                        color: chip.selected || !page.light ? "white" : "#1A1A2E"
                    }
                }
                ZqPressArea { name: chip.label; checkable: true; checked: chip.selected; anchors.fill: parent; onClicked: libraryState.select(chip.chipId) }
            }
        }
        Rectangle {
            id: plus
            objectName: "createPlaylistButton"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            radius: 16
            gradient: Gradient {
                GradientStop { position: 0; color: page.alpha(page.accent, 0.95) }
                GradientStop { position: 1; color: page.alpha(page.accent, 0.72) }
            }
            MaterialIcon { anchors.centerIn: parent; name: "add"; size: 20; color: "white" }
            ZqPressArea { name: "New playlist"; anchors.fill: parent; onClicked: { createField.text = ""; createDialog.open(); createField.forceActiveFocus() } }
        }
    }

    // ---- the content
    Item {
        id: content
        y: strip.y + strip.height
        width: parent.width
        height: parent.height - y

        ZqSpinner {
            objectName: "musicLibraryLoading"
            visible: libraryState.body === "loading"
            anchors.centerIn: parent
            width: 28
            height: 28
            color: page.accent
        }

        Loader {
            anchors.fill: parent
            active: libraryState.body === "home"
            sourceComponent: MusicHomeView { view: libraryState; seriesRow: page.seriesRow }
        }

        ListView {
            id: cards
            objectName: "musicLibraryTracks"
            visible: libraryState.body === "tracks" || libraryState.body === "search"
            anchors.fill: parent
            clip: true
            model: libraryState.cards
            bottomMargin: 110
            boundsBehavior: Flickable.DragAndOvershootBounds
            readonly property bool search: libraryState.body === "search"
            // Reported after the layout settles: a page asked for from inside a header resize
            // would resize the header again.
            function reportScroll() { if (visible) libraryState.listScrolled(contentY - originY, Math.max(0, contentHeight - height), search) }
            onContentYChanged: Qt.callLater(reportScroll)
            header: Item {
                width: cards.width
                // The model's count: the list's own count moves while the header resizes.
                readonly property bool empty: libraryState.cards.count === 0
                height: (libraryState.hasHeader ? 76 : 0) + (empty ? (libraryState.hasHeader ? 88 : 240) + 120 : 0)
                Rectangle {
                    objectName: "searchResultsHeader"
                    visible: libraryState.hasHeader
                    x: 16
                    y: 8
                    width: parent.width - 32
                    height: 60
                    radius: 14
                    color: AppThemeService.cardColor
                    border.width: 1
                    border.color: AppThemeService.cardBorderColor
                    MaterialIcon { x: 14; anchors.verticalCenter: parent.verticalCenter; name: "search"; size: 22; color: page.accent }
                    Column {
                        x: 48
                        width: parent.width - 60
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text { objectName: "searchResultsCount"; text: libraryState.headerTitle; font.pixelSize: 14; font.weight: Font.Bold; color: AppThemeService.textPrimary }
                        Text { width: parent.width; text: libraryState.headerSubtitle; elide: Text.ElideRight; font.pixelSize: 12; color: AppThemeService.textSecondary }
                    }
                }
                Column {
                    visible: parent.empty
                    y: libraryState.hasHeader ? 76 + 88 : 240
                    width: parent.width
                    spacing: 10
                    MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: libraryState.emptyIcon; size: 44; color: AppThemeService.mutedIconColor }
                    Text {
                        objectName: "musicLibraryEmpty"
                        x: 32
                        width: parent.width - 64
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: libraryState.emptyText
                        font.pixelSize: 14
                        color: AppThemeService.textSecondary
                    }
                }
            }
            delegate: LibraryTrackCard { view: libraryState; accent: page.accent }
            footer: Item {
                width: cards.width
                height: libraryState.cardsLoadingMore ? 40 : 0
                ZqSpinner { visible: libraryState.cardsLoadingMore; anchors.centerIn: parent; width: 16; height: 16; color: page.accent }
            }
            onVerticalOvershootChanged: if (verticalOvershoot < -80) libraryState.refresh()
        }

        ListView {
            id: historyList
            objectName: "musicHistoryList"
            visible: libraryState.body === "history"
            anchors.fill: parent
            clip: true
            model: libraryState.history
            bottomMargin: 110
            boundsBehavior: Flickable.DragAndOvershootBounds
            onVisibleChanged: if (visible) libraryState.historyShown()
            Component.onCompleted: if (visible) libraryState.historyShown()
            function reportScroll() { if (visible) libraryState.historyScrolled(contentHeight - (contentY - originY) - height) }
            onContentYChanged: Qt.callLater(reportScroll)
            onVerticalOvershootChanged: if (verticalOvershoot < -80) libraryState.historyRefresh()
            header: Column {
                width: historyList.width
                visible: libraryState.history.count === 0
                height: visible ? 260 : 0
                topPadding: 120
                spacing: 10
                ZqSpinner { visible: libraryState.historyLoading; anchors.horizontalCenter: parent.horizontalCenter; width: 24; height: 24; color: page.accent }
                MaterialIcon { visible: !libraryState.historyLoading; anchors.horizontalCenter: parent.horizontalCenter; name: "history"; size: 44; color: AppThemeService.mutedIconColor }
                Text {
                    visible: !libraryState.historyLoading
                    objectName: "musicHistoryEmpty"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Songs you play on any device show up here."
                    font.pixelSize: 14
                    color: AppThemeService.textSecondary
                }
            }
            delegate: Item {
                id: item
                required property string itemId
                required property string kind
                required property string label
                required property string context
                required property string artworkUrl
                required property string musicUrl
                required property bool current
                required property bool first
                width: historyList.width
                height: kind === "heading" ? (first ? 36 : 48) : kind === "spinner" ? 40 : 72
                Text {
                    visible: item.kind === "heading"
                    objectName: "historyDay_" + item.label
                    x: 20
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    text: item.label
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: AppThemeService.textPrimary
                }
                ZqSpinner { visible: item.kind === "spinner"; anchors.centerIn: parent; width: 16; height: 16; color: page.accent }
                Rectangle {
                    visible: item.kind === "track"
                    x: 16
                    y: 3
                    width: parent.width - 32
                    height: parent.height - 6
                    radius: 12
                    color: page.light ? (item.current ? Qt.tint(AppThemeService.cardColor, page.alpha(page.accent, 0.12)) : AppThemeService.cardColor)
                                      : (item.current ? page.alpha(page.accent, 0.14) : "#212121")
                    border.width: 1
                    border.color: item.current ? page.alpha(page.accent, page.light ? 0.45 : 0.28) : AppThemeService.cardBorderColor
                    MusicArtwork { x: 8; anchors.verticalCenter: parent.verticalCenter; artworkUrl: item.artworkUrl; musicUrl: item.musicUrl; size: 52 }
                    Column {
                        x: 72
                        width: parent.width - 84
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text { width: parent.width; text: item.label; elide: Text.ElideRight; font.pixelSize: 14; font.weight: Font.Bold; color: item.current ? page.accent : AppThemeService.textPrimary }
                        Text { width: parent.width; text: item.context; elide: Text.ElideRight; font.pixelSize: 12; color: AppThemeService.textSecondary }
                    }
                    ZqPressArea { name: item.label; anchors.fill: parent; onClicked: libraryState.playTile("history", item.itemId.slice(6)) }
                }
            }
        }

        // A pull on a list shows this until its refresh is answered.
        Rectangle {
            objectName: "musicLibraryRefreshing"
            visible: libraryState.refreshIndicatorShown
            anchors.horizontalCenter: parent.horizontalCenter
            y: 12
            width: 36
            height: 36
            radius: 18
            color: AppThemeService.cardColor
            border.width: 1
            border.color: AppThemeService.cardBorderColor
            ZqSpinner { anchors.centerIn: parent; width: 20; height: 20; color: page.accent }
        }

        // The docked player, over the content.
        Loader {
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            active: !page.playerRaised
            sourceComponent: GlobalMusicPlayerOverlay {}
        }
    }

    // ---- the dialogs
    component DialogFrame: Popup {
        id: frame
        focus: true
        property string icon
        property color tone
        property string heading
        property bool closeIcon: false
        default property alias body: holder.data
        parent: Overlay.overlay
        modal: true
        dim: true
        width: Math.min(320, (parent ? parent.width : 360) - 48)
        x: Math.round(((parent ? parent.width : 0) - width) / 2)
        y: Math.round(((parent ? parent.height : 0) - height) / 2)
        padding: 20
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        background: Rectangle {
            radius: 20
            border.width: 1
            border.color: AppThemeService.dividerColor
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.tint(AppThemeService.cardColor, page.alpha(AppThemeService.dividerColor, 0.5)) }
                GradientStop { position: 1; color: AppThemeService.cardColor }
            }
        }
        contentItem: Column {
            spacing: 14
            Item {
                width: parent.width
                height: 36
                Rectangle {
                    width: 36
                    height: 36
                    radius: 20
                    color: page.alpha(frame.tone, 0.15)
                    border.width: 1
                    border.color: page.alpha(frame.tone, 0.3)
                    MaterialIcon { anchors.centerIn: parent; name: frame.icon; size: 20; color: frame.tone }
                }
                Text { x: 46; anchors.verticalCenter: parent.verticalCenter; text: frame.heading; font.pixelSize: 18; font.weight: Font.Bold; color: AppThemeService.textPrimary }
                CardIconButton { objectName: frame.objectName + "Close"; visible: frame.closeIcon; anchors.right: parent.right; icon: "close"; label: "Close"; size: 20; onTapped: frame.close() }
            }
            Item { id: holder; width: parent.width; height: childrenRect.height }
        }
    }

    DialogFrame {
        id: deleteDialog
        objectName: "trackDeleteDialog"
        property string key
        property string question
        icon: "delete_outline"
        tone: "#F44336"
        heading: "Delete Track"
        Column {
            width: parent.width
            spacing: 16
            Text { width: parent.width; text: deleteDialog.question; wrapMode: Text.Wrap; font.pixelSize: 14; color: AppThemeService.textPrimary }
            Row {
                anchors.right: parent.right
                spacing: 8
                AppPushButton { objectName: "trackDeleteCancel"; text: "Cancel"; onClicked: deleteDialog.close() }
                AppPushButton {
                    objectName: "trackDeleteConfirm"
                    text: "Delete"
                    highlighted: true
                    destructive: true
                    onClicked: { deleteDialog.close(); libraryState.confirmDelete(deleteDialog.key) }
                }
            }
        }
    }

    DialogFrame {
        id: titleDialog
        objectName: "trackTitleDialog"
        property string key
        icon: "edit"
        tone: "#2196F3"
        heading: "Edit Title"
        Column {
            width: parent.width
            spacing: 16
            AppTextField { id: titleField; objectName: "trackTitleField"; width: parent.width; placeholderText: "Track title" }
            Row {
                width: parent.width
                spacing: 8
                AppPushButton { width: (parent.width - 8) / 3; objectName: "trackTitleCancel"; text: "Cancel"; onClicked: titleDialog.close() }
                AppPushButton {
                    width: (parent.width - 8) * 2 / 3
                    objectName: "trackTitleSave"
                    text: "Save"
                    highlighted: true
                    onClicked: { titleDialog.close(); libraryState.saveTitle(titleDialog.key, titleField.text) }
                }
            }
        }
    }

    DialogFrame {
        id: pickerDialog
        objectName: "addToPlaylistDialog"
        icon: "playlist_add"
        tone: "#4CAF50"
        heading: "Add to Playlist"
        closeIcon: true
        onClosed: libraryState.closePicker()
        Column {
            width: parent.width
            spacing: 10
            Column {
                visible: libraryState.pickerNoPlaylists
                width: parent.width
                spacing: 10
                MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "queue_music"; size: 36; color: AppThemeService.mutedIconColor }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "No playlists yet"; font.pixelSize: 14; color: AppThemeService.textSecondary }
                AppPushButton {
                    objectName: "pickerCreatePlaylist"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "+  Create Playlist"
                    highlighted: true
                    onClicked: { pickerDialog.close(); inlineField.text = ""; inlineCreate.open(); inlineField.forceActiveFocus() }
                }
            }
            ZqSpinner {
                objectName: "pickerWaiting"
                visible: libraryState.pickerWaiting
                anchors.horizontalCenter: parent.horizontalCenter
                width: 22
                height: 22
                color: "#4CAF50"
            }
            ListView {
                visible: !libraryState.pickerNoPlaylists && !libraryState.pickerWaiting
                width: parent.width
                // At most 400 for the whole panel.
                height: Math.min(count * 56, 300)
                clip: true
                model: libraryState.picker
                delegate: Item {
                    id: pickRow
                    required property string playlistId
                    required property string name
                    required property string count
                    required property bool contained
                    required property int index
                    objectName: "pickerRow_" + name
                    width: ListView.view.width
                    height: 56
                    Rectangle { visible: pickRow.index > 0; width: parent.width; height: 1; color: AppThemeService.dividerColor }
                    Rectangle {
                        y: 10
                        width: 36
                        height: 36
                        radius: 10
                        color: pickRow.contained ? Qt.rgba(0.3, 0.69, 0.31, 0.15) : Qt.rgba(0.5, 0.5, 0.5, 0.1)
                        MaterialIcon {
                            anchors.centerIn: parent
                            name: pickRow.contained ? "check_circle" : "queue_music"
                            size: 20
                            color: pickRow.contained ? "#4CAF50" : AppThemeService.iconColor
                        }
                    }
                    Column {
                        x: 46
                        anchors.verticalCenter: parent.verticalCenter
                        Text { text: pickRow.name; font.pixelSize: 14; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
                        Text { text: pickRow.count; font.pixelSize: 12; color: AppThemeService.textSecondary }
                    }
                    MaterialIcon { objectName: "pickerRowContained"; visible: pickRow.contained; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; name: "check"; size: 20; color: "#4CAF50" }
                    ZqPressArea {
                        name: pickRow.name
                        checkable: true
                        checked: pickRow.contained
                        anchors.fill: parent
                        onClicked: { libraryState.togglePlaylist(pickRow.playlistId); pickerDialog.close() }
                    }
                }
            }
        }
    }

    // Create Playlist: from the strip's plus (the new playlist is selected) or from the picker
    // (nothing is selected).
    DialogFrame {
        id: createDialog
        objectName: "createPlaylistDialog"
        icon: "playlist_add"
        tone: page.accent
        heading: "Create Playlist"
        Column {
            width: parent.width
            spacing: 16
            AppTextField { id: createField; objectName: "createPlaylistField"; width: parent.width; placeholderText: "Playlist name" }
            Row {
                width: parent.width
                spacing: 8
                AppPushButton { width: (parent.width - 8) / 3; objectName: "createPlaylistCancel"; text: "Cancel"; onClicked: createDialog.close() }
                AppPushButton {
                    width: (parent.width - 8) * 2 / 3
                    objectName: "createPlaylistConfirm"
                    text: "Create"
                    highlighted: true
                    // A blank name keeps the dialog open.
                    onClicked: if (libraryState.createPlaylist(createField.text, true)) createDialog.close()
                }
            }
        }
    }
    DialogFrame {
        id: inlineCreate
        objectName: "inlineCreatePlaylistDialog"
        icon: "playlist_add"
        tone: "#2196F3"
        heading: "Create Playlist"
        Column {
            width: parent.width
            spacing: 16
            AppTextField { id: inlineField; objectName: "inlineCreatePlaylistField"; width: parent.width; placeholderText: "Playlist name" }
            Row {
                width: parent.width
                spacing: 8
                AppPushButton { width: (parent.width - 8) / 3; text: "Cancel"; onClicked: inlineCreate.close() }
                AppPushButton {
                    width: (parent.width - 8) * 2 / 3
                    objectName: "inlineCreatePlaylistConfirm"
                    text: "Create"
                    highlighted: true
                    onClicked: if (libraryState.createPlaylist(inlineField.text, false)) inlineCreate.close()
                }
            }
        }
    }
}
