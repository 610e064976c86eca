import QtQuick
import QtQuick.Controls
import Quarnhold

// The media library destination: the catalogue of reusable media that the local service keeps
// in a folder on this computer.
Rectangle {
    id: screen
    objectName: "mediaLibraryScreen"
    property int destination: -1
    color: ZqDtColors.contentBg

    MediaLibraryScreenState {
        id: page
        objectName: "mediaLibraryState"
        onSay: (text, ms, error) => AppToasts.show(error ? "error" : "info", text, ms)
        Component.onCompleted: boot()
    }

    function openImport() { importDialog.open() }

    // ---- starting, service down, no library ----
    ZqSpinner {
        objectName: "libraryStarting"
        anchors.centerIn: parent
        width: 28
        height: 28
        visible: page.view === "starting"
        color: ZqDtColors.accent
    }
    ZqEmptyState {
        objectName: "libraryServiceDown"
        anchors.centerIn: parent
        width: Math.min(460, parent.width)
        visible: page.view === "serviceDown"
        icon: "power_settings_new"
        title: "Local library service is not running"
        subtitle: "Searching and indexing your own media happens on this computer, so it needs the local service. It ships with the app and starts on demand."
        actionComponent: Component {
            Row {
                spacing: 8
                ZqButton { objectName: "libraryTryAgain"; label: "Try again"; icon: "refresh"; action: () => page.retry() }
                ZqGhostButton { objectName: "libraryRecordingsFirst"; label: "Recordings"; icon: "mic"; action: () => page.openRecordings() }
            }
        }
    }
    ZqEmptyState {
        objectName: "libraryNoLibrary"
        anchors.centerIn: parent
        width: Math.min(460, parent.width)
        visible: page.view === "noLibrary"
        icon: "photo_library"
        title: "No media library on this computer yet"
        subtitle: "Your library is a folder on this machine holding reusable media — sound effects, music, footage, photos, templates. Nothing is uploaded. Pick a folder, then add media to it.\n\nPut it on your largest drive: a real library gets big."
        actionComponent: Component {
            Row {
                spacing: 8
                ZqButton { objectName: "libraryAddFirst"; label: "Add media"; icon: "add"; action: () => screen.openImport() }
                // Recordings need no library folder: their page opens from here too.
                ZqGhostButton { objectName: "libraryRecordingsFirst"; label: "Recordings"; icon: "mic"; action: () => page.openRecordings() }
            }
        }
    }

    // ---- the library ----
    Item {
        id: ready
        anchors.fill: parent
        visible: page.view === "ready"
        // The details dock beside the page while the grid keeps two columns: the grid gives
        // way before the pane does. Narrower than that, the pane lies over the page.
        readonly property real gridLeast: 2 * (190 + 12) + 36
        readonly property bool detailDocked: width - detailPane.width >= gridLeast
        // What the header, the search and the grid share.
        readonly property real pageWidth: width - (detailDocked ? detailPane.width : 0)

        Column {
            id: top
            width: ready.pageWidth
            spacing: 0

            // Header
            Item {
                id: header
                width: parent.width
                // Beside the docked details the title and its facts need the line: the buttons
                // go under them.
                readonly property bool stacked: width - 48 - headerButtons.width < 260
                height: stacked ? headerButtons.y + headerButtons.height + 16 : headerColumn.implicitHeight + 40
                Column {
                    id: headerColumn
                    x: 24
                    y: 20
                    width: parent.width - 48 - (header.stacked ? 0 : headerButtons.width)
                    spacing: 4
                    Text { text: "Media library"; font: ZqDtText.display.font; color: ZqDtText.display.color }
                    Text {
                        visible: !page.statsReady
                        text: "Reading your library…"
                        font: ZqDtText.body.font
                        color: ZqDtColors.textSecondary
                    }
                    Flow {
                        objectName: "libraryStats"
                        visible: page.statsReady
                        width: parent.width
                        spacing: 12
                        Repeater {
                            model: page.statsParts
                            delegate: Text {
                                required property var modelData
                                text: modelData.text
                                font: ZqDtText.body.font
                                color: modelData.tone === "warning" ? "#E2A03F"
                                     : modelData.tone === "muted" ? ZqDtColors.textTertiary : ZqDtColors.textSecondary
                                ToolTip.visible: modelData.tooltip !== "" && tipArea.containsMouse
                                ToolTip.text: modelData.tooltip
                                // A screen reader hears the tip the pointer shows.
                                Accessible.role: Accessible.StaticText
                                Accessible.name: modelData.text
                                Accessible.description: modelData.tooltip
                                MouseArea { id: tipArea; Accessible.ignored: true; anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.NoButton }
                            }
                        }
                    }
                    Text {
                        objectName: "libraryPath"
                        visible: page.locationPath !== ""
                        width: parent.width
                        elide: Text.ElideMiddle
                        text: page.locationPath
                        font: ZqDtText.caption.font
                        color: ZqDtText.caption.color
                    }
                }
                Row {
                    id: headerButtons
                    x: header.stacked ? 24 : parent.width - 24 - width
                    y: header.stacked ? headerColumn.y + headerColumn.implicitHeight + 12 : 24
                    spacing: 8
                    ZqGhostButton {
                        visible: page.indexButtonText !== ""
                        label: page.indexButtonText
                        icon: "auto_awesome"
                        action: () => indexDialog.open()
                    }
                    // The person's recordings (and their transcripts) are media too: their page opens from here.
                    ZqGhostButton { objectName: "libraryRecordings"; label: "Recordings"; icon: "mic"; action: () => page.openRecordings() }
                    ZqButton { objectName: "libraryAddMedia"; label: "Add media"; icon: "add"; action: () => screen.openImport() }
                }
            }

            // Indexing bar
            Rectangle {
                visible: page.indexing
                width: parent.width
                height: 40
                color: ZqDtColors.accentSubtle
                Row {
                    x: 24
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    LibraryProgress {
                        width: 120
                        anchors.verticalCenter: parent.verticalCenter
                        value: page.indexProgress
                    }
                    Text {
                        width: top.width - 260
                        text: page.indexText
                        elide: Text.ElideRight
                        font: ZqDtText.body.font
                        color: ZqDtColors.textPrimary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    ZqGhostButton { label: "Stop"; action: () => page.cancelIndexing() }
                }
            }

            // Error bar
            Rectangle {
                objectName: "libraryErrorBar"
                visible: page.error !== ""
                width: parent.width
                height: errorText.implicitHeight + 20
                color: Qt.rgba(0xE5 / 255, 0x48 / 255, 0x4D / 255, 0.12)
                Row {
                    x: 24
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    ZqGlyph { name: "error_outline"; size: 16; color: "#E5484D" }
                    Text {
                        id: errorText
                        objectName: "libraryErrorText"
                        width: top.width - 110
                        text: page.error
                        wrapMode: Text.Wrap
                        font: ZqDtText.body.font
                        color: "#E5484D"
                    }
                }
                ZqIconButton {
                    accessibleName: "Dismiss the error"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "close"
                    color: "#E5484D"
                    action: () => page.dismissError()
                }
            }

            // Search bar
            Column {
                x: 24
                width: parent.width - 48
                spacing: 10
                topPadding: 4
                bottomPadding: 12
                Row {
                    width: parent.width
                    spacing: 8
                    ZqTextField {
                        id: searchField
                        objectName: "librarySearch"
                        width: parent.width - sortButton.width - 8
                        icon: "search"
                        hint: "Describe what you need — \"rain on a window\", \"deep whoosh\""
                        onEdited: (text) => page.setQuery(text)
                        onSubmitted: page.submitSearch()
                        ZqIconButton {
                            accessibleName: "Clear the search"
                            anchors.right: parent.right
                            anchors.rightMargin: 4
                            anchors.verticalCenter: parent.verticalCenter
                            visible: searchField.text !== ""
                            icon: "close"
                            action: () => { searchField.text = ""; page.clearQuery() }
                        }
                    }
                    ZqGhostButton {
                        id: sortButton
                        objectName: "librarySort"
                        label: page.sortLabel
                        icon: "sort"
                        action: () => sortMenu.open()
                        ZqMenu {
                            id: sortMenu
                            name: "Sort by"
                            y: parent.height + 4
                            width: 148
                            Repeater {
                                model: page.sorts
                                delegate: ZqMenuItem {
                                    required property var modelData
                                    objectName: "librarySort_" + modelData.value
                                    implicitHeight: 30
                                    label: modelData.label
                                    checkable: true
                                    checked: page.sort === modelData.value
                                    selected: checked
                                    action: () => { sortMenu.close(); page.setSort(modelData.value) }
                                }
                            }
                        }
                    }
                }
                Flow {
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: page.kinds
                        delegate: LibraryKindChip {
                            required property var modelData
                            objectName: "libraryKind_" + modelData.kind
                            label: modelData.label
                            icon: modelData.icon
                            chosen: page.kind === modelData.kind
                            action: () => page.setKind(modelData.kind)
                        }
                    }
                    Item { width: 8; height: 28 }
                    Item {
                        visible: page.pillText !== ""
                        width: pill.width
                        height: 28
                        LibraryPill { id: pill; anchors.verticalCenter: parent.verticalCenter; text: page.pillText; on: page.pillOn }
                    }
                    Text {
                        objectName: "libraryFound"
                        visible: page.hasResult
                        height: 28
                        verticalAlignment: Text.AlignVCenter
                        text: page.foundText
                        font: ZqDtText.caption.font
                        color: ZqDtColors.textSecondary
                    }
                }
                Text {
                    visible: page.note !== ""
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: page.note
                    font: ZqDtText.caption.font
                    color: "#E2A03F"
                }
            }
        }

        // Results and the detail pane
        Item {
            id: results
            y: top.height
            // The docked details column stands there with nothing selected too, so that selecting
            // a tile never moves the tiles under the pointer.
            width: ready.pageWidth
            height: parent.height - top.height

            ZqSpinner {
                anchors.centerIn: parent
                width: 24
                height: 24
                visible: page.loading
                color: ZqDtColors.accent
            }
            ZqEmptyState {
                objectName: "libraryEmpty"
                anchors.centerIn: parent
                visible: !page.loading && page.hasResult && page.rowCount === 0
                icon: "search_off"
                title: page.emptyTitle
                subtitle: page.emptyMessage
            }
            GridView {
                id: grid
                objectName: "libraryGrid"
                visible: !page.loading && page.rowCount > 0
                x: 24
                width: parent.width - 36
                height: parent.height
                clip: true
                readonly property int columns: Math.max(1, Math.ceil((width + 12) / (190 + 12)))
                cellWidth: Math.floor(width / columns)
                cellHeight: Math.floor((cellWidth - 12) / 0.86) + 12
                model: page.rows
                ScrollBar.vertical: ZqScrollBar {}
                onContentYChanged: page.onScrolled(contentY, Math.max(0, contentHeight - height))
                delegate: Item {
                    id: cell
                    required property string assetId
                    required property string name
                    required property string meta
                    required property string thumbUrl
                    required property string icon
                    required property bool isAudio
                    required property bool matched
                    width: grid.cellWidth
                    height: grid.cellHeight
                    LibraryTile {
                        width: parent.width - 12
                        height: parent.height - 12
                        assetId: cell.assetId
                        name: cell.name
                        meta: cell.meta
                        thumbUrl: cell.thumbUrl
                        icon: cell.icon
                        isAudio: cell.isAudio
                        matched: cell.matched
                        chosen: page.selectedId === cell.assetId
                        playing: page.playingId === cell.assetId
                        onClicked: page.select(cell.assetId)
                        onDoubleClicked: page.openPreview(cell.assetId)
                        onPlayToggled: page.togglePlay(cell.assetId)
                    }
                }
                footer: Item {
                    width: grid.width
                    height: 48
                    ZqSpinner { anchors.centerIn: parent; width: 16; height: 16; visible: page.loadingMore; color: ZqDtColors.accent }
                    Text {
                        objectName: "libraryFooter"
                        anchors.centerIn: parent
                        visible: !page.loadingMore
                        text: page.footerText
                        font: ZqDtText.caption.font
                        color: ZqDtColors.textTertiary
                    }
                }
            }
        }

        AssetDetailPane {
            id: detailPane
            objectName: "libraryDetail"
            visible: ready.detailDocked || page.selectedId !== ""
            anchors.right: parent.right
            // The page's whole height, beside the header rather than under it: below the
            // header a short window left the facts a sliver between the preview and the actions.
            width: 320
            height: parent.height
            page: page
            onRemoveAsked: removeDialog.open()
        }
    }

    // ---- dialogs ----
    LibraryDialog {
        id: indexDialog
        title: "Make media searchable by description"
        Column {
            width: parent.width
            spacing: 12
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "This reads your media once and builds an index, so you can search by describing something instead of remembering its filename. It runs on this computer and can be stopped and resumed at any time."
                font: ZqDtText.body.font
                color: ZqDtColors.textSecondary
            }
            Repeater {
                model: page.indexRows
                delegate: Row {
                    required property var modelData
                    spacing: 12
                    Column {
                        width: 300
                        Text { text: modelData.label; font: ZqDtText.body.font; color: ZqDtColors.textPrimary }
                        Text { text: modelData.line; font: ZqDtText.caption.font; color: ZqDtColors.textTertiary }
                    }
                    ZqButton {
                        visible: !modelData.complete
                        label: "Index"
                        action: () => { indexDialog.close(); page.startIndexing(modelData.modality) }
                    }
                    ZqGlyph { visible: modelData.complete; name: "check_circle"; size: 18; color: "#30A46C" }
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Video is not indexed this way on purpose — a single frame misrepresents a clip. Footage is found by name, tags and date."
                font: ZqDtText.caption.font
                color: ZqDtText.caption.color
            }
            ZqGhostButton { label: "Close"; action: () => indexDialog.close() }
        }
    }

    LibraryDialog {
        id: removeDialog
        objectName: "libraryRemoveDialog"
        title: "Remove \"" + (page.detail.name ?? "") + "\"?"
        Column {
            width: parent.width
            spacing: 10
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "You can take it out of the library and keep the file, or delete the file from this computer as well."
                font: ZqDtText.body.font
                color: ZqDtColors.textSecondary
            }
            Text { text: "Deleting the file cannot be undone."; font: ZqDtText.caption.font; color: "#E2A03F" }
            Row {
                spacing: 8
                ZqGhostButton { label: "Cancel"; action: () => removeDialog.close() }
                ZqGhostButton {
                    objectName: "libraryRemoveKeep"
                    label: "Remove from library"
                    action: () => { removeDialog.close(); page.removeSelected(false) }
                }
                ZqHoverable {
                    accessibleName: "Remove and delete file"
                    objectName: "libraryRemoveDelete"
                    implicitWidth: delLabel.implicitWidth + 32
                    implicitHeight: 32
                    action: () => { removeDialog.close(); page.removeSelected(true) }
                    Rectangle {
                        width: parent.width
                        height: 32
                        radius: 8
                        color: "#E5484D"
                        Text { id: delLabel; anchors.centerIn: parent; text: "Remove and delete file"; color: "white"; font: ZqDtText.body.font }
                    }
                }
            }
        }
    }

    LibraryDialog {
        id: confirmDialog
        objectName: "libraryConfirm"
        readonly property var q: page.confirmation
        visible: q.title !== undefined
        title: q.title ?? ""
        onClosed: if (page.confirmation.title !== undefined) page.answerConfirmation(false)
        Column {
            width: parent.width
            spacing: 12
            Text { width: parent.width; wrapMode: Text.Wrap; text: confirmDialog.q.message ?? ""; font: ZqDtText.body.font; color: ZqDtColors.textSecondary }
            Row {
                spacing: 8
                ZqGhostButton { label: "Cancel"; action: () => page.answerConfirmation(false) }
                ZqButton { objectName: "libraryConfirmYes"; label: confirmDialog.q.confirmLabel ?? ""; action: () => page.answerConfirmation(true) }
            }
        }
    }

    ImportMediaDialog {
        id: importDialog
        onFinished: (started) => page.importClosed(started)
    }

    AssetPreviewOverlay {
        anchors.fill: parent
        page: page
    }
}
