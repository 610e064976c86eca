import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Quarnhold

// The Activity page: the loading, failed and empty states, and the list of what waits on the
// person, what is working, what comes next and what ended, with "New task" at the bottom.
Item {
    id: screen
    objectName: "todayScreen"
    property int destination: -1

    TodayScreenState {
        id: todayState
        objectName: "todayScreenState"
        onToast: (text) => screen.showToast(text)
        onEditRequested: (cardId) => editor.openOn(cardId)
        onRunSheetRequested: (cardId) => runSheet.openOn(cardId)
        onAssignRequested: (cardId) => assignSheet.openFor(cardId)
        onBringIntoView: (cardId) => screen.bringIntoView(cardId, false)
        onRequestDialogRequested: (cardId) => requestDialog.openFor(cardId)
        onRequestDialogDone: requestDialog.close()
    }

    Rectangle { anchors.fill: parent; color: ZqDtColors.contentBg }

    // Phone under a 620-pixel window; in a wider window the page's own width picks the desk
    // header over the desk body, or the narrow bar over the list.
    readonly property bool phone: (Window.window ? Window.window.width : width) < 620
    readonly property bool desk: !phone && width >= 620
    readonly property bool wideEnough: width >= 900
    readonly property bool panelOpen: todayState.panel !== "none"
    readonly property bool panelFills: desk && panelOpen && (todayState.panelExpanded || !wideEnough)
    // The list is scrolled more than 44 down from its rest position.
    readonly property bool listScrolled: list.visible && list.contentY - list.originY + list.topMargin > 44
    readonly property bool showBoard: desk && todayState.body === "list" && todayState.tab === "all"
    function showToast(text) {
        toastText.text = text
        toastBox.visible = true
        toastTimer.interval = todayState.toastMillis(text)
        toastTimer.restart()
    }
    function runColumnMenu(rowId, value) {
        if (value === "rename")
            columnPrompt.ask("Rename column", todayState.columnTitle(rowId), (name) => todayState.renameColumn(rowId, name))
        else if (value === "delete") todayState.deleteColumn(rowId)
    }
    function runDeskMenu(value) {
        if (value === "places") todayState.togglePanel("map")
        else if (value === "column") columnPrompt.ask("New column", "", (name) => todayState.addColumn(name))
        // The phone lists the archived cards in place; the wider layouts open the dialog.
        else if (value === "archived") { if (screen.phone) todayState.setTab("archived"); else archiveDialog.open() }
    }
    // Scrolls the focused tile to a tenth of the list's height; an unbuilt tile is first
    // jumped near by an estimated row height, then scrolled once it is built.
    function bringIntoView(cardId, retried) {
        if (list.visible === false) return
        const index = todayState.rowIndexOf(cardId)
        if (index < 0) return
        const item = list.itemAtIndex(index)
        const top = list.originY - list.topMargin
        const bottom = Math.max(top, list.originY + list.contentHeight + list.bottomMargin - list.height)
        if (item) {
            focusScroll.to = Math.max(top, Math.min(bottom, item.y - list.height * 0.1))
            focusScroll.restart()
            return
        }
        if (retried) return
        list.contentY = Math.max(top, Math.min(bottom, index * 104))
        Qt.callLater(() => screen.bringIntoView(cardId, true))
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Phone: the top bar (the board's title, fading in once the list is scrolled, the
        // schedule toggle and "More"), then the who filter and the segments. The large title
        // heads the list itself.
        Item {
            visible: screen.phone
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            Layout.topMargin: 8
            Text {
                objectName: "activityBarTitle"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 2 * (phoneActions.width + 16))
                elide: Text.ElideRight
                text: todayState.boardTitle
                color: ZqDtColors.textPrimary
                font.pixelSize: 17
                font.weight: Font.DemiBold
                opacity: screen.listScrolled ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 150 } }
            }
            RowLayout {
                id: phoneActions
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                ZqIconButton {
                    objectName: "activityPhoneSchedule"
                    readonly property bool on: todayState.panel === "schedule"
                    icon: on ? "calendar_month_rounded" : "today_rounded"
                    iconSize: 19
                    active: on
                    tooltip: on ? "Hide schedule" : "Schedule"
                    accessibleName: "Schedule"
                    checkable: true
                    checked: on
                    action: () => todayState.togglePanel("schedule")
                }
                ZqIconButton {
                    id: phoneMore
                    objectName: "activity_more"
                    icon: "more_horiz"
                    tooltip: "More"
                    accessibleName: "More Activity options"
                    action: () => deskMenu.openBelow(phoneMore, todayState.phoneMenu())
                }
            }
        }
        // Desk header: the board, the segments, "More" and "New".
        RowLayout {
            objectName: "activityDeskHeader"
            visible: screen.desk
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 16
            spacing: 0
            BoardSwitcher {
                objectName: "activityDeskBoardTitle"
                pageState: todayState
                size: "medium"
                onAskName: (title, initial, then) => columnPrompt.ask(title, initial, then)
            }
            Item { Layout.preferredWidth: 18 }
            Rectangle {
                objectName: "activityDeskSegments"
                implicitWidth: segRow.implicitWidth + 8
                implicitHeight: 38
                radius: 19
                color: ZqDtColors.hover
                Row {
                    id: segRow
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Repeater {
                        model: [{ key: "open", label: "Open" }, { key: "done", label: "Done" }, { key: "schedule", label: "Schedule" }]
                        delegate: Rectangle {
                            id: seg
                            required property var modelData
                            readonly property bool selected: todayState.segment === modelData.key
                            objectName: "tab_" + modelData.key
                            width: segText.implicitWidth + 28
                            height: 30
                            radius: 15
                            color: selected ? ZqDtColors.panelBg : "transparent"
                            border.color: selected ? ZqDtColors.border : "transparent"
                            Behavior on color { ColorAnimation { duration: 150 } }
                            Text {
                                id: segText
                                anchors.centerIn: parent
                                text: seg.modelData.label
                                color: seg.selected ? ZqDtColors.textPrimary : ZqDtColors.textSecondary
                                font: seg.selected ? ZqDtText.bodyStrong.font : ZqDtText.body.font
                            }
                            ZqPressArea {
                                name: seg.modelData.label
                                checkable: true
                                checked: seg.selected
                                anchors.fill: parent
                                onClicked: todayState.selectSegment(seg.modelData.key)
                            }
                        }
                    }
                }
            }
            Item { Layout.fillWidth: true }
            ZqIconButton {
                id: deskMore
                objectName: "activity_more"
                icon: "more_horiz"
                tooltip: "More"
                accessibleName: "More Activity options"
                action: () => deskMenu.openBelow(deskMore)
            }
            Item { visible: !screen.panelOpen; Layout.preferredWidth: 10 }
            ZqButton {
                objectName: "activity_new"
                visible: !screen.panelOpen
                icon: "add_rounded"
                label: "New"
                action: () => editor.openNew()
            }
        }

        // Narrow bar: the panel toggles and the archive.
        Rectangle {
            objectName: "activityNarrowBar"
            visible: !screen.phone && !screen.desk
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: ZqDtColors.panelBg
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 2
                ZqIconButton {
                    objectName: "activityToggleSchedule"
                    readonly property bool on: todayState.panel === "schedule"
                    icon: on ? "calendar_month_rounded" : "today_rounded"
                    iconSize: 19
                    active: on
                    tooltip: on ? "Hide schedule" : "Schedule"
                    accessibleName: "Schedule"
                    checkable: true
                    checked: on
                    action: () => todayState.togglePanel("schedule")
                }
                ZqIconButton {
                    objectName: "activityTogglePlaces"
                    readonly property bool on: todayState.panel === "map"
                    icon: on ? "place" : "place_outlined"
                    iconSize: 19
                    active: on
                    tooltip: on ? "Hide places" : "Places"
                    accessibleName: "Places"
                    checkable: true
                    checked: on
                    action: () => todayState.togglePanel("map")
                }
                BoardSwitcher {
                    objectName: "activityNarrowBoardTitle"
                    Layout.leftMargin: 8
                    pageState: todayState
                    size: "small"
                    onAskName: (title, initial, then) => columnPrompt.ask(title, initial, then)
                }
                Item { Layout.fillWidth: true }
                ZqGhostButton {
                    objectName: "activityNarrowArchived"
                    label: "Archived"
                    action: () => archiveDialog.open()
                }
            }
        }

        // The list layout's Open and Done, on the phone and under the narrow bar alike; another
        // board's list and an open panel have none.
        RowLayout {
            visible: !screen.desk && todayState.body === "list" && todayState.mainBoard && !screen.panelOpen
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 6
            Layout.bottomMargin: 10
            spacing: 12
            ActivityWhoFilter { pageState: todayState }
            Item { Layout.fillWidth: true }
            ZqSegmented {
                objectName: "activityTabs"
                value: todayState.tab
                options: [{ label: "Open", value: "all", key: "tab_open" }, { label: "Done", value: "done", key: "tab_done" }]
                onChanged: (value) => todayState.setTab(value)
            }
        }

        Item {
            id: bodyBox
            Layout.fillWidth: true
            Layout.fillHeight: true

            // The side panel, beside the board or over the whole body.
            Item {
                id: panelBox
                objectName: "activityPanel"
                // Without the desk an open panel takes the list's place.
                visible: screen.panelOpen
                width: screen.panelFills || !screen.desk ? parent.width
                     : todayState.panel === "map" ? 360 : 300
                height: parent.height

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 12
                    anchors.topMargin: 2
                    radius: 16
                    color: ZqDtColors.panelBg
                    border.color: ZqDtColors.border
                    clip: true

                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 0
                        visible: todayState.panel === "schedule"
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 44
                            Layout.leftMargin: 14
                            Layout.rightMargin: 8
                            Text {
                                Layout.fillWidth: true
                                text: "Schedule"
                                color: ZqDtColors.textSecondary
                                font: ZqDtText.label.font
                            }
                            ZqIconButton {
                                objectName: "activityPanelExpand"
                                visible: screen.desk && screen.wideEnough
                                icon: todayState.panelExpanded ? "close_fullscreen_rounded" : "open_in_full_rounded"
                                tooltip: todayState.panelExpanded ? "Shrink" : "Expand"
                                accessibleName: "Expand"
                                checkable: true
                                checked: todayState.panelExpanded
                                action: () => todayState.toggleExpanded()
                            }
                            ZqIconButton {
                                objectName: "activityPanelClose"
                                icon: "close_rounded"
                                tooltip: "Close"
                                action: () => todayState.closePanel()
                            }
                        }
                        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: ZqDtColors.border }
                        Loader {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            active: todayState.panel === "schedule"
                            sourceComponent: PlannerRail {
                                pageState: todayState
                                onOpenCard: (cardId) => todayState.openCard(cardId)
                                onOpenVisit: () => todayState.togglePanel("map")
                            }
                        }
                    }

                    Loader {
                        anchors.fill: parent
                        active: todayState.panel === "map"
                        sourceComponent: MapScreen {
                            onClosePanel: () => todayState.closePanel()
                            expanded: todayState.panelExpanded
                            onToggleExpand: screen.desk && screen.wideEnough ? () => todayState.toggleExpanded() : null
                        }
                    }
                }
            }

            Item {
                id: content
                visible: !screen.panelFills && !(screen.panelOpen && !screen.desk)
                x: screen.desk && screen.panelOpen ? panelBox.width : 0
                width: parent.width - x
                height: parent.height

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0
                    // Desk filter bar.
                    RowLayout {
                        visible: screen.desk && todayState.body === "list"
                        Layout.fillWidth: true
                        Layout.leftMargin: 24
                        Layout.rightMargin: 24
                        Layout.topMargin: 14
                        Layout.bottomMargin: 10
                        BoardFilterBar { Layout.fillWidth: true; pageState: todayState }
                    }
                    Text {
                        objectName: "activityOfflineLine"
                        visible: todayState.offline
                        Layout.leftMargin: 24
                        text: todayState.offlineText
                        color: ZqDtColors.textSecondary
                        font: ZqDtText.caption.font
                    }
                    Item {
                        id: listBox
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        ActivityLoading {
                            anchors.fill: parent
                            anchors.topMargin: 8
                            visible: todayState.body === "loading"
                            heads: todayState.loadingHeads
                        }

                        ColumnLayout {
                            objectName: "activityLoadFailed"
                            anchors.centerIn: parent
                            visible: todayState.body === "failed"
                            spacing: 12
                            ZqGlyph { Layout.alignment: Qt.AlignHCenter; name: "cloud_off_rounded"; size: 28; color: ZqDtColors.textSecondary }
                            Text { Layout.alignment: Qt.AlignHCenter; text: todayState.loadError; color: ZqDtColors.textPrimary; font: ZqDtText.body.font }
                            ZqButton { objectName: "activityTryAgain"; Layout.alignment: Qt.AlignHCenter; label: "Try again"; action: () => todayState.retry() }
                        }

                        ColumnLayout {
                            objectName: "activityEmpty"
                            anchors.centerIn: parent
                            width: Math.min(parent.width - 48, 420)
                            visible: todayState.body === "empty"
                            spacing: 10
                            ZqGlyph { Layout.alignment: Qt.AlignHCenter; name: "today_rounded"; size: 32; color: ZqDtColors.accent }
                            Text {
                                Layout.alignment: Qt.AlignHCenter
                                text: todayState.emptyTitle
                                color: ZqDtColors.textPrimary
                                font: ZqDtText.title.font
                            }
                            Text {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.WordWrap
                                text: todayState.emptyBody
                                color: ZqDtColors.textSecondary
                                font: ZqDtText.body.font
                            }
                            ZqButton {
                                objectName: "activityAddFirst"
                                Layout.alignment: Qt.AlignHCenter
                                icon: "add_rounded"
                                label: todayState.emptyAction
                                action: () => editor.openNew()
                            }
                        }

                        ListView {
                            id: list
                            objectName: "activityList"
                            // The desk's Done and Archived list is at most 760 wide, centred.
                            anchors.top: parent.top
                            anchors.bottom: parent.bottom
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: screen.desk ? Math.min(parent.width - 48, 760) : parent.width - 32
                            visible: todayState.body === "list" && !screen.showBoard
                            clip: true
                            spacing: 0
                            // Out of the tree while the desk shows, so that one tile answers per card.
                            model: screen.showBoard ? null : todayState.rows
                            onContentYChanged: todayState.scrolled(contentY - originY, Math.max(0, contentHeight - height))
                            topMargin: 4
                            bottomMargin: 24
                            // Queued work with no computer to take it.
                            header: Column {
                                width: list.width
                                // The phone's large title; the top bar shows it small once this scrolls away.
                                BoardSwitcher {
                                    objectName: "activityBoardTitle"
                                    visible: screen.phone
                                    width: Math.min(implicitWidth, list.width)
                                    height: visible ? implicitHeight + 4 : 0
                                    clip: true
                                    pageState: todayState
                                    size: "large"
                                    onAskName: (title, initial, then) => columnPrompt.ask(title, initial, then)
                                }
                                Item {
                                    width: parent.width
                                    height: listNotice.visible ? listNotice.implicitHeight + 14 : 0
                                    ActivityExecutorNotice {
                                        id: listNotice
                                        y: 14
                                        width: parent.width
                                        show: todayState.queuedWork && todayState.tab === "all"
                                    }
                                }
                            }
                            NumberAnimation on contentY {
                                id: focusScroll
                                running: false
                                duration: 450
                                easing.type: Easing.OutCubic
                            }
                            delegate: ActivityListRow {
                                width: list.width
                                pageState: todayState
                                onAssignRequested: (cardId) => assignSheet.openFor(cardId)
                                onMenuRequested: (cardId, anchor) => cardMenu.openFor(cardId, anchor)
                                onColumnMenuRequested: (rowId, entries, anchor) => deskMenu.openBelow(anchor, entries, rowId)
                                onToastRequested: (text) => screen.showToast(text)
                            }
                            footer: Item {
                                width: list.width
                                height: todayState.hasOlder || todayState.olderNote !== "" ? 64 : 0
                                ColumnLayout {
                                    anchors.centerIn: parent
                                    ZqGhostButton {
                                        objectName: "activityLoadOlder"
                                        visible: todayState.hasOlder
                                        label: todayState.loadingOlder ? "Loading…" : "Load older cards"
                                        action: todayState.loadingOlder ? null : () => todayState.loadOlder()
                                    }
                                    Text { visible: todayState.olderNote !== ""; text: todayState.olderNote; color: ZqDtColors.textSecondary; font: ZqDtText.caption.font }
                                }
                            }
                        }
        
                        TodayBoard {
                            id: deskBoard
                            objectName: "activityDesk"
                            anchors.fill: parent
                            anchors.topMargin: 4
                            visible: screen.showBoard
                            pageState: todayState
                            onAssignRequested: (cardId) => assignSheet.openFor(cardId)
                            onMenuRequested: (cardId, anchor) => cardMenu.openFor(cardId, anchor)
                            onToastRequested: (text) => screen.showToast(text)
                            onColumnMenuRequested: (rowId, entries, anchor) => deskMenu.openBelow(anchor, entries, rowId)
                            onAddColumnRequested: columnPrompt.ask("New column", "", (name) => todayState.addColumn(name))
                        }
                    }
                }
            }
        }

        // "New task".
        Rectangle {
            objectName: "activity_new_bar"
            visible: screen.phone && !screen.panelOpen
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: newBarArea.containsMouse ? ZqDtColors.hover : ZqDtColors.panelBg
            Rectangle { anchors.top: parent.top; width: parent.width; height: 1; color: ZqDtColors.border }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 24
                spacing: 12
                Rectangle {
                    width: 28; height: 28; radius: 14
                    color: ZqDtColors.accent
                    ZqGlyph { anchors.centerIn: parent; name: "add_rounded"; size: 18; color: ZqDtColors.onAccent }
                }
                Text { anchors.verticalCenter: parent.verticalCenter; text: "New task"; color: ZqDtColors.textPrimary; font: ZqDtText.bodyStrong.font }
            }
            ZqPressArea { name: "New task"; id: newBarArea; anchors.fill: parent; hoverEnabled: true; onClicked: editor.openNew() }
        }
    }

    // New cards and edits of plain cards.
    LoopEditorSheet {
        id: editor
        page: screen
        function openNew() { openOn("") }
        onSavedOn: (cardId) => { screen.keyboardCard = cardId; screen.keyboardFrames = 12 }
        // Opened again before those frames were drawn (a window at rest draws none): the
        // editor keeps the keyboard.
        onAboutToShow: screen.keyboardFrames = 0
    }
    // After a save the keyboard goes back to the card's tile, drawn anew or not, for the few
    // frames the board takes to settle (whatever else would take it meanwhile).
    property string keyboardCard: ""
    property int keyboardFrames: 0
    function findNamed(item, name) {
        if (!item) return null
        if (item.objectName === name) return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findNamed(item.children[i], name)
            if (found) return found
        }
        return null
    }
    Connections {
        target: screen.keyboardFrames > 0 ? screen.Window.window : null
        function onFrameSwapped() {
            screen.keyboardFrames -= 1
            const tap = screen.findNamed(screen, "activityTile_" + screen.keyboardCard)
            const tile = tap ? tap.parent : null
            if (tile && tile.visible && tile.activeFocusOnTab && !tile.activeFocus) tile.forceActiveFocus(Qt.OtherFocusReason)
        }
    }

    // A card's actions, below its more-actions button.
    // A computer's ask in full, in a dialog of its own (it has no card behind it).
    Basic.Popup {
        id: requestDialog
        objectName: "activityRequestDialog"
        PopupNode { popup: requestDialog; name: requestDialog.card ? requestDialog.card.headline || "" : "" }
        focus: true
        property var card: null
        function openFor(cardId) {
            card = todayState.requestDialogCard(cardId)
            if (card) open()
        }
        parent: Overlay.overlay
        modal: true
        width: Math.min(520, (parent ? parent.width : 520) - 32)
        x: Math.round(((parent ? parent.width : 0) - width) / 2)
        y: Math.round(((parent ? parent.height : 0) - height) / 2)
        padding: 16
        onClosed: card = null
        background: Rectangle { radius: 16; color: AppThemeService.sheetBackground; border.color: ZqDtColors.border }
        contentItem: Loader {
            active: requestDialog.card !== null
            sourceComponent: Component {
                RequestCard {
                    controller: requestDialog.card
                    keyPrefix: "request"
                    size: 0
                    width: requestDialog.availableWidth
                }
            }
        }
    }

    ZqMenu {
        id: cardMenu
        objectName: "activityCardMenu"
        name: "Card menu"
        z: 2
        property string cardId: ""
        property var entries: []
        property string blockReason: ""
        function openFor(id, anchor) {
            cardId = id
            entries = todayState.actions(id)
            blockReason = todayState.archiveBlock(id)
            if (entries.length === 0) return
            const at = anchor.mapToItem(screen, anchor.width, anchor.height)
            x = Math.max(8, Math.min(at.x - width, screen.width - width - 8))
            y = Math.min(at.y + 4, screen.height - implicitHeight - 8)
            open()
        }
        width: 240
        padding: 6
        modal: false
        background: Rectangle { radius: 10; color: ZqDtColors.elevatedBg; border.color: ZqDtColors.borderStrong }
        Repeater {
            model: cardMenu.entries
            delegate: ZqHoverable {
                accessibleRole: Accessible.MenuItem
                accessibleName: modelData.label
                required property var modelData
                objectName: "cardAction_" + modelData.id
                width: parent ? parent.width : implicitWidth
                implicitHeight: 44
                radius: 6
                action: () => {
                    const id = cardMenu.cardId
                    cardMenu.close()
                    todayState.perform(id, modelData.id)
                }
                Text {
                    x: 12
                    height: 44
                    verticalAlignment: Text.AlignVCenter
                    text: modelData.label
                    color: modelData.danger ? AppThemeService.dangerColor : ZqDtColors.textPrimary
                    font: ZqDtText.body.font
                }
            }
        }
        Text {
            objectName: "cardActionBlocked"
            visible: cardMenu.blockReason !== ""
            width: parent ? parent.width : implicitWidth
            height: 48
            leftPadding: 12
            rightPadding: 12
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            text: cardMenu.blockReason
            color: ZqDtColors.textSecondary
            font: ZqDtText.caption.font
        }
    }

    // The desk's "More" menu.
    ZqMenu {
        id: deskMenu
        objectName: "activityDeskMenu"
        name: "Column menu"
        property var entries: []
        // The row of the column whose menu this is; "" for the page's own menus.
        property string columnRow: ""
        function openBelow(anchor, items, columnRow) {
            entries = items || todayState.deskMenu()
            deskMenu.columnRow = columnRow || ""
            const at = anchor.mapToItem(screen, anchor.width, anchor.height)
            x = Math.max(8, Math.min(at.x - width, screen.width - width - 8))
            y = at.y + 4
            open()
        }
        width: 220
        padding: 6
        background: Rectangle { radius: 10; color: ZqDtColors.elevatedBg; border.color: ZqDtColors.borderStrong }
        Repeater {
            model: deskMenu.entries
            delegate: ZqHoverable {
                accessibleRole: Accessible.MenuItem
                accessibleName: modelData.label
                required property var modelData
                objectName: "deskMenu_" + modelData.value
                width: parent ? parent.width : implicitWidth
                implicitHeight: 40
                radius: 6
                action: () => {
                    const value = modelData.value
                    const columnRow = deskMenu.columnRow
                    deskMenu.close()
                    if (columnRow !== "") screen.runColumnMenu(columnRow, value)
                    else screen.runDeskMenu(value)
                }
                Text {
                    x: 12
                    height: 40
                    verticalAlignment: Text.AlignVCenter
                    text: modelData.label
                    color: modelData.danger ? AppThemeService.dangerColor : ZqDtColors.textPrimary
                    font: ZqDtText.body.font
                }
            }
        }
    }

    // The page's one name dialog: a new column or board, or a new name for one. Enter or Save
    // gives the text as typed (the controller trims it); Cancel or a dismissal gives none.
    Basic.Popup {
        id: columnPrompt
        objectName: "activityColumnPrompt"
        PopupNode { popup: columnPrompt; name: columnPrompt.title }
        focus: true
        property string title: ""
        property var onName: null
        function ask(heading, initial, then) {
            title = heading
            onName = then
            nameField.text = initial
            open()
            nameField.forceActiveFocus()
        }
        function save() {
            if (!opened) return
            const name = nameField.text
            const then = onName
            onName = null
            close()
            if (then) then(name)
        }
        onClosed: onName = null
        modal: true
        x: (screen.width - width) / 2
        y: (screen.height - height) / 3
        width: Math.min(screen.width - 32, 400)
        padding: 20
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        background: Rectangle { radius: 16; color: ZqDtColors.elevatedBg; border.color: ZqDtColors.border }
        contentItem: ColumnLayout {
            spacing: 14
            Text { text: columnPrompt.title; color: ZqDtColors.textPrimary; font: ZqDtText.title.font }
            ZqTextField {
                id: nameField
                objectName: "activityColumnName"
                Layout.fillWidth: true
                icon: ""
                hint: "Errands, Reading, This week…"
                onSubmitted: columnPrompt.save()
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                ZqGhostButton { objectName: "activityColumnCancel"; label: "Cancel"; action: () => columnPrompt.close() }
                ZqButton { objectName: "activityColumnSave"; label: "Save"; action: () => columnPrompt.save() }
            }
        }
    }

    // The wider layouts browse archived cards here, with the lists' "Load older cards" paging.
    Basic.Popup {
        id: archiveDialog
        objectName: "activityArchiveDialog"
        PopupNode { popup: archiveDialog; name: "Archived"; description: "Archived cards stay saved. Restore a card to return it to Activity." }
        focus: true
        modal: true
        x: (screen.width - width) / 2
        y: (screen.height - height) / 2
        width: Math.min(screen.width - 32, 640)
        height: (screen.Window.window ? screen.Window.window.height : screen.height) * 0.8
        padding: 16
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        background: Rectangle { radius: 16; color: ZqDtColors.panelBg; border.color: ZqDtColors.border }
        contentItem: ColumnLayout {
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Text { Layout.fillWidth: true; text: "Archived"; color: ZqDtColors.textPrimary; font: ZqDtText.title.font }
                ZqIconButton {
                    objectName: "activityArchiveClose"
                    icon: "close_rounded"
                    tooltip: "Close"
                    action: () => archiveDialog.close()
                }
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Archived cards stay saved. Restore a card to return it to Activity."
                color: ZqDtColors.textSecondary
                font: ZqDtText.caption.font
            }
            Item { Layout.preferredHeight: 12 }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Text {
                    objectName: "activityArchiveEmpty"
                    anchors.centerIn: parent
                    visible: todayState.archivedEmpty !== ""
                    text: todayState.archivedEmpty
                    color: ZqDtColors.textSecondary
                    font: ZqDtText.body.font
                }
                ListView {
                    id: archiveList
                    objectName: "activityArchiveList"
                    anchors.fill: parent
                    visible: todayState.archivedEmpty === ""
                    clip: true
                    model: archiveDialog.visible ? todayState.archivedRows : null
                    onContentYChanged: todayState.archiveScrolled(contentY - originY, Math.max(0, contentHeight - height))
                    delegate: ActivityListRow {
                        width: archiveList.width
                        pageState: todayState
                        onAssignRequested: (cardId) => assignSheet.openFor(cardId)
                        onMenuRequested: (cardId, anchor) => cardMenu.openFor(cardId, anchor)
                        onToastRequested: (text) => screen.showToast(text)
                    }
                }
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: visible ? 8 : 0
                visible: todayState.hasOlder || todayState.olderNote !== ""
                ZqGhostButton {
                    objectName: "activityArchiveOlder"
                    Layout.alignment: Qt.AlignHCenter
                    visible: todayState.hasOlder
                    label: todayState.loadingOlder ? "Loading…" : "Load older cards"
                    action: todayState.loadingOlder ? null : () => todayState.loadOlder()
                }
                Text { visible: todayState.olderNote !== ""; text: todayState.olderNote; color: ZqDtColors.textSecondary; font: ZqDtText.caption.font }
            }
        }
    }

    AgentRunSheet {
        id: runSheet
        page: screen
    }

    // "Assign to": everyone of the directory, the current one checked.
    Basic.Popup {
        id: assignSheet
        objectName: "activityAssignSheet"
        PopupNode { popup: assignSheet; name: "Assign to" }
        focus: true
        z: 2
        property string cardId: ""
        property var rows: []
        function openFor(id) {
            cardId = id
            rows = todayState.assignees(id)
            open()
        }
        modal: true
        x: (screen.width - width) / 2
        y: screen.height - height
        width: Math.min(screen.width, 520)
        height: Math.min(screen.height * 0.8, 2 * padding + 44 + 4 + rows.length * 48)
        padding: 16
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        background: Rectangle { radius: 16; color: ZqDtColors.elevatedBg; border.color: ZqDtColors.border }
        contentItem: ColumnLayout {
            spacing: 4
            Text { text: "Assign to"; color: ZqDtColors.textPrimary; font: ZqDtText.title.font; Layout.bottomMargin: 8 }
            Repeater {
                model: assignSheet.rows
                delegate: Rectangle {
                    // The keyboard and screen readers: Return or Space as a click.
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: pick.modelData.name
                    Accessible.focusable: true
                    Accessible.onPressAction: pick.choose()
                    Keys.onReturnPressed: pick.choose()
                    Keys.onSpacePressed: pick.choose()
                    function choose() {
                        const id = assignSheet.cardId
                        assignSheet.close()
                        todayState.assign(id, pick.modelData.id)
                    }
                    ZqFocusRing {}
                    id: pick
                    required property var modelData
                    objectName: "assignRow_" + modelData.id
                    Layout.fillWidth: true
                    implicitHeight: 44
                    radius: 8
                    color: pickArea.containsMouse ? ZqDtColors.hover : "transparent"
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 10
                        AssigneeFace { assigneeId: pick.modelData.id; size: 20 }
                        Text {
                            Layout.fillWidth: true
                            text: pick.modelData.name
                            color: pick.modelData.current ? ZqDtColors.accent : ZqDtColors.textPrimary
                            font: pick.modelData.current ? ZqDtText.bodyStrong.font : ZqDtText.body.font
                        }
                        ZqGlyph { visible: pick.modelData.current; name: "check_rounded"; size: 18; color: ZqDtColors.accent }
                    }
                    MouseArea {
                        id: pickArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: pick.choose()
                    }
                }
            }
        }
    }

    Rectangle {
        id: toastBox
        objectName: "activityToast"
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 72
        width: toastText.implicitWidth + 32
        height: 40
        radius: 10
        color: ZqDtColors.elevatedBg
        border.color: ZqDtColors.border
        Text { id: toastText; objectName: "activityToastText"; anchors.centerIn: parent; color: ZqDtColors.textPrimary; font: ZqDtText.body.font }
        Timer { id: toastTimer; interval: 2000; onTriggered: toastBox.visible = false }
    }
}
