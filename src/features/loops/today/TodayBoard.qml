import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// The desk of the main board: Waiting on you, Working now and Up next, the person's own columns
// to their right and the Done rail at the right edge; another board is a sideways row of its
// columns. Cards and column headers are picked up and carried by one ghost over the desk; the
// rows, the drop rules and what a drop writes are the desk state's.
Item {
    id: desk
    objectName: "todayBoard"

    required property TodayScreenState pageState
    // The page's sheets and toasts.
    signal assignRequested(string cardId)
    signal menuRequested(string cardId, Item anchor)
    signal toastRequested(string text)
    signal columnMenuRequested(string rowId, var entries, Item anchor)
    signal addColumnRequested()

    readonly property alias boardState: deskState
    readonly property bool wide: deskState.wide
    readonly property int railWidth: deskState.doneRailWidth
    readonly property int groupsWidth: Math.max(0, width - 48 - railWidth - 18)
    readonly property bool mainBoard: deskState.mainBoard
    // Less the room for the sideways scrollbar under the groups once the person has a column.
    readonly property int groupsHeight: deskState.groupsHeight

    TodayBoardState {
        id: deskState
        objectName: "todayBoardState"
        pageState: desk.pageState
        availableHeight: desk.height
        availableWidth: desk.width
    }

    // The bands at the ends of the sideways row and of Up next, told where the pointer is.
    function followEdges(scenePos, upNextToo) {
        sideBack.follow(scenePos)
        sideOn.follow(scenePos)
        if (upNextToo) {
            upNextTop.follow(scenePos)
            upNextBottom.follow(scenePos)
        }
    }
    function stopEdges() {
        for (const band of [sideBack, sideOn, upNextTop, upNextBottom]) band.stop()
    }

    // ---- carrying a column header ----
    function beginColumnDrag(columnId, title, scenePos) {
        columnGhost.columnId = columnId
        columnGhost.title = title
        moveColumnDrag(scenePos)
        columnGhost.Drag.active = true
    }
    function moveColumnDrag(scenePos) {
        const at = desk.mapFromItem(null, scenePos.x, scenePos.y)
        columnGhost.x = at.x - 60
        columnGhost.y = at.y - 16
        followEdges(scenePos, false)
    }
    function endColumnDrag() {
        stopEdges()
        if (columnGhost.Drag.active) columnGhost.Drag.drop()
        columnGhost.Drag.active = false
    }

    // ---- carrying a card ----
    // width: the carried tile's, as wide as the tiles of the list it came from.
    function beginDrag(cardId, scenePos, width) {
        const roles = desk.pageState.carriedTile(cardId)
        ghost.cardId = cardId
        ghost.roles = roles.cardId === cardId ? roles : null
        ghost.width = width
        moveDrag(scenePos)
        deskState.setDragging(true)
        ghost.Drag.active = true
    }
    function moveDrag(scenePos) {
        const at = desk.mapFromItem(null, scenePos.x, scenePos.y)
        // Kept inside the board at its ends; the hot spot moves with it, so the drop still
        // lands under the pointer.
        const x = Math.max(0, Math.min(at.x - 110, desk.width - ghost.width))
        ghost.Drag.hotSpot.x = at.x - x
        ghost.x = x
        ghost.y = at.y - 20
        followEdges(scenePos, true)
    }
    function endDrag() {
        stopEdges()
        if (ghost.Drag.active) ghost.Drag.drop()
        ghost.Drag.active = false
        deskState.setDragging(false)
    }

    component GroupHead: RowLayout {
        property string title
        property int count: 0
        property bool dot: false
        height: 36
        spacing: 8
        Rectangle { visible: parent.dot; width: 8; height: 8; radius: 4; color: ZqDtColors.accent }
        Text { text: parent.title; elide: Text.ElideRight; color: ZqDtColors.textPrimary; font: ZqDtText.bodyStrong.font }
        Text { visible: parent.count > 0; text: parent.count; color: ZqDtColors.textTertiary; font: ZqDtText.label.font }
        Item { Layout.fillWidth: true }
    }

    component GroupList: ListView {
        // The desk's list this shows; near its end the next page of rows is made.
        property string pageKey
        clip: true
        spacing: 0
        boundsBehavior: Flickable.StopAtBounds
        onContentYChanged: deskState.scrolled(pageKey, contentY - originY, Math.max(0, contentHeight - height))
        delegate: ActivityListRow {
            width: ListView.view.width
            pageState: desk.pageState
            board: desk
            onMore: (group) => deskState.toggleGroup(group)
            onAssignRequested: (cardId) => desk.assignRequested(cardId)
            onMenuRequested: (cardId, anchor) => desk.menuRequested(cardId, anchor)
            onToastRequested: (text) => desk.toastRequested(text)
        }
    }

    Row {
        x: 24
        width: desk.width - 48
        height: desk.height
        spacing: 18

      // The groups and the person's columns; another board shows only its columns here.
      Flickable {
        id: sideways
        objectName: desk.mainBoard ? "desk_sideways" : "board_columns_row"
        width: desk.mainBoard ? desk.groupsWidth : parent.width
        height: parent.height
        contentWidth: sideRow.width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: deskState.sideways && contentWidth > width
        clip: true
        ScrollBar.horizontal: ScrollBar {
            objectName: "board_scrollbar"
            visible: deskState.sideways
            policy: ScrollBar.AlwaysOn
            height: 10
            contentItem: Rectangle {
                implicitHeight: 6
                radius: 3
                color: ZqDtColors.borderStrong
            }
            background: Item {}
        }

       // Bands at both ends scroll the row while a card or a column is carried there.
       BoardEdgeScroll {
        id: sideBack
        objectName: "desk_sideways_band_back"
        visible: sideways.contentWidth > sideways.width
        list: sideways
        across: true
        step: -9
        // In the row's content, kept at the view's left end.
        x: sideways.contentX
        z: 1
        width: 36
        height: sideways.height
       }
       BoardEdgeScroll {
        id: sideOn
        objectName: "desk_sideways_band_on"
        visible: sideways.contentWidth > sideways.width
        list: sideways
        across: true
        step: 9
        x: sideways.contentX + sideways.width - 36
        z: 1
        width: 36
        height: sideways.height
       }

       Row {
        id: sideRow
        height: sideways.height
        spacing: 0

        // The three groups: side by side on a wide desk, else Waiting left of Working over Up next.
        Item {
            id: groups
            objectName: "desk_groups"
            visible: desk.mainBoard
            width: visible ? desk.groupsWidth : 0
            height: desk.groupsHeight
            readonly property real share: (width - 36) / 335

            ColumnLayout {
                objectName: "desk_waiting"
                x: 0
                width: desk.wide ? groups.share * 125 : (groups.width - 18) / 2
                height: groups.height
                spacing: 0
                GroupHead { Layout.fillWidth: true; title: deskState.waitingTitle; count: deskState.waitingCount; dot: true }
                GroupList { objectName: "desk_waiting_list"; pageKey: "waiting"; Layout.fillWidth: true; Layout.fillHeight: true; model: deskState.waiting }
            }

            ColumnLayout {
                objectName: "desk_working"
                x: desk.wide ? groups.share * 125 + 18 : (groups.width - 18) / 2 + 18
                width: desk.wide ? groups.share * 100 : (groups.width - 18) / 2
                height: desk.wide ? groups.height : Math.min(groups.height * 0.45, 36 + workingList.contentHeight)
                spacing: 0
                GroupHead { Layout.fillWidth: true; title: deskState.workingTitle; count: deskState.workingCount }
                GroupList { id: workingList; objectName: "desk_working_list"; pageKey: "working"; Layout.fillWidth: true; Layout.fillHeight: true; model: deskState.working }
            }

            ColumnLayout {
                id: upNext
                objectName: "desk_upnext"
                readonly property real topAt: desk.wide ? 0 : Math.min(groups.height * 0.45, 36 + workingList.contentHeight) + 6
                x: desk.wide ? groups.share * 225 + 36 : (groups.width - 18) / 2 + 18
                y: topAt
                width: desk.wide ? groups.share * 110 : (groups.width - 18) / 2
                height: groups.height - topAt
                spacing: 0
                GroupHead { Layout.fillWidth: true; title: deskState.upNextTitle; count: deskState.upNextCount }
                ActivityExecutorNotice { Layout.fillWidth: true; show: desk.pageState.queuedWork }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(upNextList.contentHeight + 2, upNext.height - 36)
                    radius: 16
                    color: ZqDtColors.panelBg
                    border.color: ZqDtColors.border
                    clip: true
                    GroupList {
                        id: upNextList
                        objectName: "desk_upnext_list"
                        pageKey: "upnext"
                        anchors.fill: parent
                        anchors.margins: 1
                        model: deskState.upNext
                        footer: Item { width: 1; height: 6 }
                    }
                    // Edge bands: scroll the list while a card is carried over its ends.
                    BoardEdgeScroll {
                        id: upNextTop
                        objectName: "desk_upnext_band_top"
                        visible: deskState.dragging
                        list: upNextList
                        step: -9
                        width: parent.width
                        height: 36
                    }
                    BoardEdgeScroll {
                        id: upNextBottom
                        objectName: "desk_upnext_band_bottom"
                        visible: deskState.dragging
                        list: upNextList
                        step: 9
                        width: parent.width
                        height: 36
                        y: parent.height - 36
                    }
                }
                Item { Layout.fillHeight: true }
            }
        }

        // The person's columns (all of another board's), each a target for a carried column.
        Repeater {
            model: deskState.columns
            delegate: Row {
                id: columnSlot
                required property int index
                required property var model
                // The column's own "desk" property would shadow the id inside it.
                readonly property Item host: desk
                spacing: 0
                Item { visible: desk.mainBoard || columnSlot.index > 0; width: 18; height: 1 }
                BoardColumnView {
                    desk: columnSlot.host
                    columnId: columnSlot.model.columnId
                    title: columnSlot.model.title
                    rule: columnSlot.model.rule
                    color: columnSlot.model.color
                    count: columnSlot.model.count
                    emptyText: columnSlot.model.emptyText
                    canAdd: columnSlot.model.canAdd
                    reorderable: columnSlot.model.reorderable
                    custom: columnSlot.model.custom
                    muted: columnSlot.model.muted
                    givenHeight: desk.mainBoard ? desk.groupsHeight : desk.height - 12
                    onColumnMenuRequested: (rowId, entries, anchor) => desk.columnMenuRequested(rowId, entries, anchor)
                }
            }
        }
        Item { visible: deskState.sideways; width: 18; height: 1 }
        // "Add column".
        Rectangle {
            objectName: "add_column"
            visible: deskState.sideways
            y: 36
            width: 180
            height: 40
            radius: 12
            color: addColumnArea.containsMouse ? ZqDtColors.hover : "transparent"
            border.color: ZqDtColors.border
            Row {
                anchors.centerIn: parent
                spacing: 8
                ZqGlyph { anchors.verticalCenter: parent.verticalCenter; name: "add_rounded"; size: 16; color: ZqDtColors.textSecondary }
                Text { anchors.verticalCenter: parent.verticalCenter; text: "Add column"; color: ZqDtColors.textSecondary; font: ZqDtText.label.font }
            }
            ZqPressArea {
                name: "Add column"
                id: addColumnArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: desk.addColumnRequested()
            }
        }
        Item { visible: deskState.sideways; width: 4; height: 1 }
       }
      }

        // The Done rail: a closed strip, or the panel of what was done today. Takes drops that
        // mark a card done.
        Item {
            id: rail
            objectName: "desk_done"
            visible: desk.mainBoard
            width: desk.railWidth
            height: parent.height
            readonly property bool over: deskState.hoverZone === "done"

            DropArea {
                anchors.fill: parent
                keys: ["card"]
                onEntered: (drag) => {
                    drag.accepted = deskState.accepts("done", drag.source.cardId)
                    if (drag.accepted) deskState.enter("done")
                }
                onExited: deskState.leave("done")
                onDropped: (drop) => { deskState.drop("done", drop.source.cardId); drop.accept() }
            }

            Rectangle {
                objectName: "done_rail"
                visible: !deskState.donePanelOpen
                width: 44
                height: Math.min(parent.height, 320)
                radius: 14
                color: rail.over ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.18) : ZqDtColors.hover
                Column {
                    anchors.centerIn: parent
                    spacing: 10
                    ZqGlyph {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "check_rounded"
                        size: 18
                        color: rail.over ? ZqDtColors.accent : ZqDtColors.textTertiary
                    }
                    Item {
                        width: 20
                        height: railLabel.implicitWidth
                        Text {
                            id: railLabel
                            anchors.centerIn: parent
                            rotation: -90
                            text: deskState.doneCount >= 1 ? "Done today · " + deskState.doneCount : "Done today"
                            color: rail.over ? ZqDtColors.accent : ZqDtColors.textTertiary
                            font: ZqDtText.label.font
                        }
                    }
                }
                ZqPressArea {
                    name: "Show what was done today"
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: deskState.setDonePanelOpen(true)
                    ToolTip.text: "Show what was done today"
                    ToolTip.visible: containsMouse
                }
            }

            ColumnLayout {
                objectName: "desk_done_panel"
                visible: deskState.donePanelOpen
                anchors.fill: parent
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 36
                    GroupHead { Layout.fillWidth: true; title: "Done today"; count: deskState.doneCount }
                    ZqIconButton {
                        objectName: "done_close"
                        icon: "close_rounded"
                        tooltip: "Close"
                        action: () => deskState.setDonePanelOpen(false)
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    radius: 16
                    color: rail.over ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.08) : "transparent"
                    GroupList { anchors.fill: parent; objectName: "desk_done_list"; pageKey: "done"; model: deskState.done }
                }
            }
        }
    }

    // The card being carried: its own tile, raised, under the pointer.
    Item {
        id: ghost
        objectName: "activityDragGhost"
        property string cardId: ""
        property var roles: null
        visible: Drag.active
        z: 100
        width: 320
        height: ghostTile.item ? ghostTile.item.implicitHeight : 52
        opacity: 0.9
        Drag.keys: ["card"]
        Drag.hotSpot.y: 20
        Loader {
            id: ghostTile
            width: parent.width
            // The ghost only shows the tile: hovers and taps go to what lies under it.
            enabled: false
            active: ghost.roles !== null
            sourceComponent: ActivityListRow {
                objectName: "activityDragGhostTile"
                readonly property var r: ghost.roles
                pageState: desk.pageState
                pickable: false
                carried: true
                rowId: r.rowId; kind: r.kind; title: r.title; count: r.count; dot: r.dot
                cardId: r.cardId; status: r.status; tone: r.tone; tileState: r.tileState; mark: r.mark
                parts: r.parts; stepText: r.stepText; trailing: r.trailing; timeMain: r.timeMain
                timeSub: r.timeSub; timeLate: r.timeLate; primary: r.primary; done: r.done
                canStart: r.canStart; first: r.first; last: r.last; divider: r.divider; group: r.group
                slotted: r.slotted; flat: r.flat
                note: r.note; chatId: r.chatId; watch: r.watch
            }
        }
    }

    // The column being carried: a raised chip with its title.
    Rectangle {
        id: columnGhost
        objectName: "activityColumnGhost"
        property string columnId: ""
        property string title: ""
        visible: Drag.active
        z: 100
        width: 180
        height: 36
        radius: 10
        opacity: 0.9
        color: ZqDtColors.elevatedBg
        border.color: ZqDtColors.borderStrong
        Drag.keys: ["column"]
        Drag.hotSpot.x: 60
        Drag.hotSpot.y: 16
        Text {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            text: columnGhost.title
            color: ZqDtColors.textPrimary
            font: ZqDtText.bodyStrong.font
        }
    }
}
