import QtQuick
import QtQuick.Layouts
import Quarnhold

// One row of the Activity list: a group head, a card tile, a live chat run, a "more" row or a
// line of text. Every text and flag comes from the page state.
Item {
    id: row
    objectName: "activityRow_" + rowId

    required property TodayScreenState pageState
    required property string rowId
    required property string kind
    required property string title
    required property int count
    required property bool dot
    required property string cardId
    required property string status
    required property string tone
    required property string tileState
    required property string mark
    required property var parts
    required property string stepText
    required property string trailing
    required property string timeMain
    required property string timeSub
    required property bool timeLate
    required property string primary
    required property bool done
    required property bool canStart
    required property bool first
    required property bool last
    required property bool divider
    required property bool slotted
    required property bool flat
    required property string group
    required property string note
    required property string chatId
    required property string watch

    // The desk that hosts the row (drags and drops go through its board state), and what its
    // "more" row does there; the list layout leaves both unset.
    property var board: null
    property var onMore: null
    // False where the list holds its cards still (a column of what is done).
    property bool pickable: true
    // The copy of a tile the desk's ghost draws under the pointer: never highlighted.
    property bool carried: false
    // Drawn at the desk's sizes: the desk's rows and the tile it carries.
    readonly property bool onDesk: board !== null || carried
    // The width of the tile the pointer carries: a column's tiles are narrower than the groups'.
    property int carriedWidth: 320
    // The drop zone this row belongs to on the desk: an Up next section, or "now".
    readonly property string dropZone: board === null ? ""
        : kind === "zone" ? group
        : kind === "label" && dot ? group
        : kind === "card" && (group === "today" || group === "later" || group === "anytime") ? group : ""
    readonly property bool lit: dropZone !== "" && board !== null && board.boardState.hoverZone === dropZone

    // The "Assign to" sheet and the card menu are the page's.
    signal assignRequested(string cardId)
    signal menuRequested(string cardId, Item anchor)
    signal columnMenuRequested(string rowId, var entries, Item anchor)
    signal toastRequested(string text)

    readonly property bool tile: kind === "card" || kind === "tray" || kind === "live"
    // One action at a time: while the card's runs, the tile shows a bar and takes no taps.
    readonly property bool busy: tile && pageState.busyCards.indexOf(cardId) >= 0
    readonly property string error: tile ? (pageState.cardErrors[cardId] || "") : ""
    // From 620 pixels on the more-actions button shows on hover; narrower, a long press opens
    // the menu where the finger is.
    readonly property bool wide: Window.window ? Window.window.width >= 620 : true
    readonly property bool hasActions: (kind === "card" || kind === "tray") && pageState.actions(cardId).length > 0
    // A card whose request waits on the person draws as that request's row.
    readonly property var request: kind === "card" ? (pageState.requestRevision, pageState.requestCard(cardId)) : null
    // The card the page was asked to show is highlighted for a moment.
    readonly property bool selected: !carried && kind === "card" && pageState.focusId !== "" && pageState.focusId === cardId

    implicitHeight: kind === "head" ? 40 : kind === "more" ? 36 : kind === "note" ? noteText.implicitHeight + 12
                  : kind === "label" ? (first ? 38 : 42) : kind === "zone" ? 48
                  : kind === "composer" ? composerLoader.implicitHeight + 12
                  : request !== null ? requestBody.implicitHeight + 14 + 10 + 6
                  : kind === "live" ? liveBody.implicitHeight + 16 + 8
                  : tileBody.implicitHeight + (slotted ? 24 : 28 + 10)

    // Group head.
    RowLayout {
        visible: row.kind === "head"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        spacing: 8
        Rectangle { visible: row.dot; width: 8; height: 8; radius: 4; color: ZqDtColors.accent }
        Text { text: row.title; color: ZqDtColors.textPrimary; font: ZqDtText.bodyStrong.font }
        Text { visible: row.count > 0; text: row.count; color: ZqDtColors.textTertiary; font: ZqDtText.label.font }
    }
    // A custom column's menu, at the right of its head.
    ZqIconButton {
        id: columnMore
        objectName: "column_more_" + row.rowId
        readonly property var entries: row.kind === "head" ? row.pageState.columnMenu(row.rowId) : []
        visible: entries.length > 0
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 6
        size: 22
        iconSize: 16
        icon: "more_horiz"
        tooltip: "Column"
        action: () => row.columnMenuRequested(row.rowId, columnMore.entries, columnMore)
    }

    Text {
        id: noteText
        visible: row.kind === "note"
        width: parent.width
        y: 6
        wrapMode: Text.WordWrap
        text: row.title
        color: ZqDtColors.textSecondary
        font: ZqDtText.caption.font
    }

    Text {
        objectName: "more_" + row.group
        visible: row.kind === "more"
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        color: ZqDtColors.accent
        font: ZqDtText.label.font
        ZqPressArea { name: row.title; role: Accessible.Link; anchors.fill: parent; onClicked: row.onMore ? row.onMore(row.group) : row.pageState.toggleOpen(row.group) }
    }

    // The section's tint while a card is over it: every item of the section lights together.
    Rectangle {
        visible: row.lit
        anchors.fill: parent
        color: Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.08)
    }

    // An Up next section label.
    Text {
        objectName: "section_" + row.group
        visible: row.kind === "label"
        x: 14
        y: row.first ? 8 : 12
        height: 30
        width: parent.width - 28
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        text: row.title
        color: row.lit ? ZqDtColors.accent : ZqDtColors.textTertiary
        font: ZqDtText.label.font
        HoverHandler { id: labelHover; enabled: row.kind === "label" }
    }

    // "+" on a section label opens the section's composer: always on an empty section, else
    // while the pointer is over the label.
    ZqIconButton {
        id: sectionAdd
        objectName: "add_" + row.title
        // Its own hover counts too: a press on it ends the label's hover.
        visible: row.kind === "label" && row.dot && row.board !== null && (row.count === 0 || labelHover.hovered || sectionAdd.hovered)
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: (row.first ? 8 : 12) + 3
        size: 24
        iconSize: 16
        icon: "add_rounded"
        tooltip: "Add a card to " + row.title
        action: () => row.board.boardState.setComposing(row.group)
    }
    Loader {
        id: composerLoader
        active: row.kind === "composer" && row.board !== null
        x: 10
        y: 4
        width: parent.width - 20
        sourceComponent: BoardComposer { boardState: row.board.boardState; zone: row.group }
    }

    // A drop line: the Now line, or the place to drop into an empty section.
    Rectangle {
        objectName: "drop_line_" + row.group
        visible: row.kind === "zone"
        x: 10
        y: 4
        width: parent.width - 20
        height: 40
        radius: 10
        color: row.lit ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.10) : "transparent"
        border.color: row.lit ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.70) : ZqDtColors.border
        Text {
            anchors.centerIn: parent
            text: row.title
            color: row.lit ? ZqDtColors.accent : ZqDtColors.textTertiary
            font: ZqDtText.caption.font
        }
    }

    // Drops on the desk: a section takes the card and gives it the section's time; an Anytime
    // row places it above or below itself first.
    DropArea {
        id: drop
        objectName: "activityDrop_" + row.rowId
        anchors.fill: parent
        enabled: row.dropZone !== ""
        keys: ["card"]
        readonly property bool handOrder: row.kind === "card" && row.group === "anytime"
        readonly property bool after: drag.y >= height / 2
        onEntered: (drag) => {
            drag.accepted = row.board.boardState.accepts(row.dropZone, drag.source.cardId)
            if (!drag.accepted) return
            if (handOrder) row.board.boardState.markBeside(row.cardId, after)
            else row.board.boardState.enter(row.dropZone)
        }
        onPositionChanged: if (handOrder) row.board.boardState.markBeside(row.cardId, after)
        onExited: row.board.boardState.leave(row.dropZone)
        onDropped: (dropEvent) => {
            const id = dropEvent.source.cardId
            if (handOrder) row.board.boardState.dropBeside(row.cardId, after, id)
            else row.board.boardState.drop(row.dropZone, id)
            dropEvent.accept()
        }
    }
    // Where a card dropped on this Anytime row would go.
    Rectangle {
        objectName: "hand_order_line"
        visible: drop.handOrder && row.board !== null && row.board.boardState.handMark.startsWith(row.cardId + ":")
        x: 14
        width: parent.width - 28
        height: 2
        z: 2
        y: row.board !== null && row.board.boardState.handMark.endsWith(":after") ? parent.height - 2 : 0
        color: ZqDtColors.accent
    }

    // Request row: the request card in its row size, the face before it and the card's
    // actions after it; the bar and error line of the card's action under it.
    Rectangle {
        objectName: "activityRequest_" + row.cardId
        visible: row.request !== null
        anchors.fill: parent
        anchors.topMargin: 6
        anchors.bottomMargin: 10
        radius: 16
        color: ZqDtColors.panelBg
        border.color: row.selected ? ZqDtColors.accent : ZqDtColors.border
        border.width: row.selected ? 2 : 1
        ColumnLayout {
            id: requestBody
            x: 14
            y: 7
            width: parent.width - 28
            spacing: 0
            Loader {
                Layout.fillWidth: true
                active: row.request !== null
                sourceComponent: Component {
                    RequestCard {
                        controller: row.request
                        keyPrefix: "request_row"
                        size: 1
                        rowMeta: (row.pageState.requestRevision, row.pageState.requestMetaOf(row.cardId))
                        face: Component {
                            ActivityFace {
                                face: (AssigneeFaces.revision, row.pageState.cardFace(row.cardId))
                                size: row.onDesk ? 30 : 38
                                ringColor: ZqDtColors.panelBg
                            }
                        }
                        trailing: Component {
                            ZqIconButton {
                                id: requestMore
                                objectName: "activityActions_" + row.cardId
                                enabled: !row.busy
                                icon: "more_horiz"
                                tooltip: "More actions"
                                action: () => row.menuRequested(row.cardId, requestMore)
                            }
                        }
                    }
                }
            }
            Rectangle {
                visible: row.busy
                Layout.fillWidth: true
                Layout.topMargin: 4
                height: 2
                color: ZqDtColors.accent
                opacity: 0.6
            }
            Text {
                visible: row.error !== ""
                Layout.fillWidth: true
                Layout.topMargin: 4
                Layout.bottomMargin: 8
                wrapMode: Text.WordWrap
                text: row.error
                color: AppThemeService.dangerColor
                font.pixelSize: 12
            }
        }
    }

    // Card tile.
    Item {
        // The keyboard and screen readers: Return or Space as a click.
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: row.title
        Accessible.focusable: true
        Accessible.onPressAction: row.pageState.openCard(row.cardId)
        Keys.onReturnPressed: row.pageState.openCard(row.cardId)
        Keys.onSpacePressed: row.pageState.openCard(row.cardId)
        ZqFocusRing {}
        visible: row.tile && row.request === null
        anchors.fill: parent
        // A free-standing tile keeps 10 px below it; joined tiles touch.
        anchors.bottomMargin: row.kind === "live" ? 8 : row.slotted ? 0 : 10
        opacity: tileDrag.active ? 0.28 : 1
        TileFrame {
            objectName: "tileFrame_" + row.cardId
            anchors.fill: parent
            slotted: row.slotted
            flat: row.flat
            first: row.first
            last: row.last
            divider: row.divider
            selected: row.selected
            color: ZqDtColors.panelBg
            borderColor: ZqDtColors.border
            accentColor: ZqDtColors.accent
            rippleColor: ZqDtColors.pressed
            pressed: tileTap.pressed
            pressX: tileTap.pressX
            pressY: tileTap.pressY
        }
        // A tap anywhere else on the tile opens the card: its request, its run, or the editor.
        MouseArea {
            id: tileTap
            objectName: "activityTile_" + row.cardId
            anchors.fill: parent
            property real pressX: width / 2
            property real pressY: height / 2
            onPressed: (mouse) => { pressX = mouse.x; pressY = mouse.y }
            enabled: (row.kind === "card" || row.kind === "tray") && !row.busy
            cursorShape: Qt.PointingHandCursor
            onClicked: row.pageState.openCard(row.cardId)
            onPressAndHold: (mouse) => {
                if (row.wide || row.busy || !row.hasActions) return
                pressPoint.x = mouse.x
                pressPoint.y = mouse.y
                row.menuRequested(row.cardId, pressPoint)
            }
        }
        Item { id: pressPoint; width: 1; height: 1 }
        HoverHandler { id: tileHover; enabled: row.wide }
        // On the desk a card the person may move is picked up and carried by the desk's ghost.
        DragHandler {
            id: tileDrag
            target: null
            // Once carrying, the sideways row may not take the pointer back.
            grabPermissions: PointerHandler.CanTakeOverFromAnything
            enabled: row.board !== null && row.pickable && row.kind === "card" && row.status === row.status
                     && row.board.boardState.canDrag(row.cardId)
            onActiveChanged: {
                if (active) row.board.beginDrag(row.cardId, centroid.scenePosition, row.carriedWidth)
                else row.board.endDrag()
            }
            onCentroidChanged: if (active) row.board.moveDrag(centroid.scenePosition)
        }

        // A live chat run: spinner, chat title, what it is doing, then its chat and Stop.
        RowLayout {
            id: liveBody
            visible: row.kind === "live"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 12
            anchors.rightMargin: 4
            spacing: 10
            ZqSpinner {
                Layout.alignment: Qt.AlignVCenter
                width: 12; height: 12
                stroke: 1.8
                color: AppThemeService.accentInk
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "liveTitle_" + row.cardId
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: row.title
                    color: ZqDtColors.textPrimary
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "liveStatus_" + row.cardId
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: row.status
                    color: AppThemeService.accentInk
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
                Text {
                    visible: row.note !== "" && row.trailing === "stop"
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: row.note
                    color: ZqDtColors.textSecondary
                    font.pixelSize: 11
                }
            }
            ZqIconButton {
                objectName: "liveChat_" + row.cardId
                visible: row.chatId !== ""
                size: 36
                icon: "forum"
                tooltip: "Open chat"
                action: () => row.pageState.openLiveChat(row.rowId)
            }
            ZqGhostButton {
                objectName: "liveStop_" + row.cardId
                visible: row.trailing === "stop"
                label: "Stop"
                action: () => row.pageState.stopLive(row.rowId)
            }
        }

        RowLayout {
            id: tileBody
            visible: row.kind !== "live"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            spacing: 12

            Rectangle {
                id: doneMark
                objectName: "activityDone_" + row.cardId
                visible: row.kind !== "live"
                width: 20; height: 20; radius: 10
                color: row.done ? ZqDtColors.accent : "transparent"
                border.color: row.done ? ZqDtColors.accent : ZqDtColors.borderStrong
                ZqGlyph { visible: row.done; anchors.centerIn: parent; name: "check_rounded"; size: 14; color: ZqDtColors.onAccent }
                ZqPressArea { name: "Done: " + row.title; checkable: true; checked: row.done; anchors.fill: parent; onClicked: row.pageState.toggleDone(row.cardId) }
            }

            ActivityFace {
                id: tileFace
                // Done today's narrowest panel (a 1000×700 window) keeps its width for the
                // title and the time the card was done.
                visible: (row.kind === "card" || row.kind === "tray") && !(row.onDesk && row.width < 220)
                // Redrawn when the directory's people, avatars or pictures change.
                face: visible ? (AssigneeFaces.revision, row.pageState.cardFace(row.cardId)) : null
                size: row.onDesk ? 30 : 38
                ringColor: ZqDtColors.panelBg
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 60
                spacing: 2
                Text {
                    objectName: "activityTitle_" + row.cardId
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: row.title
                    color: ZqDtColors.textPrimary
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    lineHeight: 1.3
                }
                // The status row: the state's mark, then the meta line that gives up its step
                // count first and then its last parts when the row is short of room.
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 3
                    visible: row.kind !== "live" && (row.mark !== "" || metaLine.text !== "")
                    spacing: 6
                    Rectangle {
                        objectName: "row_dot"
                        visible: row.mark === "dot" || row.mark === "dotRetry"
                        width: 7; height: 7; radius: 3.5
                        color: row.mark === "dotRetry" ? AppThemeService.textHint : AppThemeService.successColor
                    }
                    ZqGlyph {
                        visible: row.mark === "check" || row.mark === "repeat" || row.mark === "declined"
                        name: row.mark === "check" ? "check" : row.mark === "declined" ? "block" : "repeat"
                        size: 16
                        color: row.mark === "check" ? AppThemeService.successColor : ZqDtColors.textSecondary
                    }
                    Text {
                        id: metaLine
                        objectName: "activityStatus_" + row.cardId
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        lineHeight: 1.35
                        text: row.pageState.fitMeta(row.parts, row.stepText, width, font)
                        color: ZqDtColors.textSecondary
                    }
                }
                // On the desk the columns are narrow: the time and "Start task" sit under the
                // title, so the title keeps the row's width; in a column too narrow for both
                // side by side, "Start task" goes under the time rather than past the tile's edge.
                GridLayout {
                    id: deskTail
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    visible: row.onDesk && ((row.trailing === "time" && row.timeMain !== "") || row.canStart)
                    // Judged from the tile's own width, which the list sets, so that the
                    // choice never feeds back into the layout it makes.
                    columns: !deskStart.visible || !deskWhen.visible
                             || deskDue.implicitWidth + columnSpacing + deskStart.implicitWidth
                                <= tileBody.width - doneMark.width - (tileFace.visible ? tileFace.width : 0) - 2 * tileBody.spacing ? 2 : 1
                    columnSpacing: 6
                    rowSpacing: 6
                    RowLayout {
                        id: deskWhen
                        visible: row.trailing === "time" && row.timeMain !== ""
                        Layout.fillWidth: true
                        spacing: 6
                        Text {
                            id: deskDue
                            objectName: row.onDesk ? "activityDue_" + row.cardId : ""
                            elide: Text.ElideRight
                            text: row.timeMain
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: row.timeLate ? AppThemeService.dangerColor : ZqDtColors.textPrimary
                        }
                        Text {
                            visible: row.timeSub !== ""
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            text: row.timeSub
                            font.pixelSize: 12
                            color: row.timeLate ? AppThemeService.dangerColor : ZqDtColors.textSecondary
                        }
                        Item { visible: row.timeSub === ""; Layout.fillWidth: true }
                    }
                    Item { visible: !deskWhen.visible; Layout.fillWidth: true }
                    ZqButton {
                        id: deskStart
                        objectName: row.onDesk ? "activityStart_" + row.cardId : ""
                        visible: row.canStart
                        label: "Start task"
                        action: () => row.pageState.startTask(row.cardId)
                    }
                }
                // Only an ask card shows anything here.
                ActivityAsk {
                    Layout.fillWidth: true
                    Layout.topMargin: visible ? 4 : 0
                    cardId: row.kind === "card" ? row.cardId : ""
                    onLinkFailed: (text) => row.toastRequested(text)
                }
                Rectangle {
                    id: busyTrack
                    objectName: "activityBusy_" + row.cardId
                    visible: row.busy
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    height: 2
                    clip: true
                    color: Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.18)
                    Rectangle {
                        width: busyTrack.width / 3
                        height: 2
                        color: ZqDtColors.accent
                        NumberAnimation on x {
                            running: row.busy
                            loops: Animation.Infinite
                            from: -busyTrack.width / 3
                            to: busyTrack.width
                            duration: 1100
                        }
                    }
                }
                Text {
                    objectName: "activityError_" + row.cardId
                    visible: row.error !== ""
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: row.error
                    color: AppThemeService.dangerColor
                    font.pixelSize: 12
                }
            }

            // The trailing element: the time block, "Anytime", or the state's icon.
            ColumnLayout {
                visible: !row.onDesk && row.trailing === "time" && row.timeMain !== ""
                spacing: 0
                Text {
                    objectName: row.onDesk ? "" : "activityDue_" + row.cardId
                    Layout.alignment: Qt.AlignRight
                    elide: Text.ElideRight
                    text: row.timeMain
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    lineHeight: 1.25
                    color: row.timeLate ? AppThemeService.dangerColor : ZqDtColors.textPrimary
                }
                Text {
                    visible: row.timeSub !== ""
                    Layout.alignment: Qt.AlignRight
                    elide: Text.ElideRight
                    text: row.timeSub
                    font.pixelSize: 12
                    lineHeight: 1.3
                    color: row.timeLate ? AppThemeService.dangerColor : ZqDtColors.textSecondary
                }
            }
            Text {
                objectName: "row_anytime"
                visible: row.trailing === "anytime"
                text: "Anytime"
                font.pixelSize: 12
                lineHeight: 1.3
                color: AppThemeService.textHint
            }
            // A working run on another computer whose screen may be streamed: "Watch live".
            WatchLiveButton {
                id: watchButton
                selector: row.tileState === "working" && row.wide ? row.watch : ""
                size: 36
            }
            ZqGlyph {
                objectName: row.trailing === "computer" ? "row_needs_computer" : "row_trailing_" + row.trailing
                visible: (row.trailing === "chevron" && !watchButton.visible) || row.trailing === "pause" || row.trailing === "computer"
                name: row.trailing === "pause" ? "pause_circle" : row.trailing === "computer" ? "desktop_windows" : "chevron_right"
                size: row.trailing === "computer" ? 20 : 22
                color: row.trailing === "chevron" ? AppThemeService.textHint : ZqDtColors.textSecondary
            }

            ZqGhostButton {
                objectName: "activityAssign_" + row.cardId
                // On the desk "Hand to my companion" in the card's menu does the same.
                visible: row.kind === "card" && !row.done && !row.onDesk
                label: "Assign"
                action: () => row.assignRequested(row.cardId)
            }

            ZqIconButton {
                id: moreButton
                objectName: row.onDesk ? "" : "activityActions_" + row.cardId
                visible: row.wide && row.hasActions && !row.onDesk
                enabled: !row.busy
                opacity: tileHover.hovered ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 120 } }
                icon: "more_horiz"
                tooltip: "More actions"
                action: () => row.menuRequested(row.cardId, moreButton)
            }

            ZqButton {
                objectName: row.onDesk ? "" : "activityStart_" + row.cardId
                visible: row.canStart && !row.onDesk
                label: "Start task"
                action: () => row.pageState.startTask(row.cardId)
            }
        }
        // On the desk the more-actions button floats over the tile's corner, taking no room
        // from the title.
        ZqIconButton {
            id: deskMore
            objectName: row.onDesk ? "activityActions_" + row.cardId : ""
            visible: row.onDesk && row.wide && row.hasActions && row.kind !== "live"
            enabled: !row.busy
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 4
            anchors.rightMargin: 4
            size: 30
            iconSize: 18
            opacity: tileHover.hovered || deskMore.hovered ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 120 } }
            icon: "more_horiz"
            tooltip: "More actions"
            action: () => row.menuRequested(row.cardId, deskMore)
        }
    }
}
