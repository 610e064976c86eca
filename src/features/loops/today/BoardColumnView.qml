import QtQuick
import QtQuick.Layouts
import Quarnhold

// One column of the sideways row: its header (picked up to move a custom column), a body that
// takes the cards its rule accepts, the tiles, the gaps of a sorted column and "Add a card".
// Every rule is the board state's; this lays out and forwards.
Item {
    id: column
    objectName: "column_" + columnId

    required property var desk
    required property string columnId
    required property string title
    required property string rule
    required property string color
    required property int count
    required property string emptyText
    required property bool canAdd
    required property bool reorderable
    required property bool custom
    required property bool muted
    required property int givenHeight

    readonly property var boardState: desk.boardState
    readonly property bool composing: boardState.composing === columnId
    readonly property bool headerOver: boardState.columnOver === columnId
    property bool cardOver: false
    readonly property var cards: boardState.cardsOf(columnId)

    signal columnMenuRequested(string rowId, var entries, Item anchor)

    width: 320
    height: Math.max(160, Math.min(4000, givenHeight))

    // A column header carried over this column: the carried column takes its place. It lies
    // under the body, which takes the cards.
    DropArea {
        objectName: "column_target_" + column.columnId
        anchors.fill: parent
        keys: ["column"]
        onEntered: (drag) => {
            drag.accepted = column.boardState.acceptsHeader(column.columnId, drag.source.columnId)
            if (drag.accepted) column.boardState.enterHeader(column.columnId)
        }
        onExited: column.boardState.leaveHeader(column.columnId)
        onDropped: (drop) => {
            column.boardState.dropHeader(column.columnId, drop.source.columnId)
            drop.accept()
        }
    }

    // Header: the column's title and count, its menu; a drag source of the column.
    Item {
        id: head
        objectName: "column_head_" + column.columnId
        width: parent.width
        height: 36
        opacity: headDrag.active ? 0.35 : 1
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            spacing: 8
            Text {
                Layout.maximumWidth: head.width - 80
                Layout.alignment: Qt.AlignBottom
                Layout.bottomMargin: 8
                elide: Text.ElideRight
                maximumLineCount: 1
                text: column.title
                color: column.color !== "" ? column.color : ZqDtColors.textSecondary
                font: ZqDtText.bodyStrong.font
            }
            Text {
                visible: column.count > 0
                Layout.alignment: Qt.AlignBottom
                Layout.bottomMargin: 8
                text: column.count
                color: ZqDtColors.textTertiary
                font: ZqDtText.label.font
            }
            Item { Layout.fillWidth: true }
            ZqIconButton {
                id: menuButton
                objectName: "column_more_" + column.columnId
                visible: column.custom
                Layout.alignment: Qt.AlignBottom
                Layout.bottomMargin: 6
                size: 22
                iconSize: 16
                icon: "more_horiz"
                tooltip: "Column"
                action: () => column.columnMenuRequested("col:" + column.columnId,
                                                          column.desk.pageState.columnMenu("col:" + column.columnId), menuButton)
            }
        }
        HoverHandler { cursorShape: headDrag.active ? Qt.ClosedHandCursor : Qt.OpenHandCursor }
        DragHandler {
            id: headDrag
            target: null
            // Once carrying, the sideways row may not take the pointer back.
            grabPermissions: PointerHandler.CanTakeOverFromAnything
            onActiveChanged: {
                if (active) column.desk.beginColumnDrag(column.columnId, column.title, centroid.scenePosition)
                else column.desk.endColumnDrag()
            }
            onCentroidChanged: if (active) column.desk.moveColumnDrag(centroid.scenePosition)
        }
    }

    // Body: takes a card its rule accepts; a column header carried over it outlines it.
    Rectangle {
        id: body
        objectName: "column_body_" + column.columnId
        y: 36
        width: parent.width
        // A long column fills its height and scrolls inside; a short one fits its cards.
        height: column.count >= 7 ? parent.height - 36 : Math.min(parent.height - 36, contents.implicitHeight + 16)
        radius: 14
        color: column.cardOver ? Qt.tint(ZqDtColors.panelBg, Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.07))
                               : ZqDtColors.panelBg
        border.width: column.headerOver ? 2 : 1
        border.color: column.headerOver || column.cardOver
                      ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.70) : ZqDtColors.border
        clip: true

        DropArea {
            anchors.fill: parent
            keys: ["card"]
            onEntered: (drag) => {
                drag.accepted = column.boardState.acceptsOnColumn(column.columnId, drag.source.cardId)
                column.cardOver = drag.accepted
            }
            onExited: column.cardOver = false
            onDropped: (drop) => {
                column.cardOver = false
                column.boardState.dropOnColumn(column.columnId, drop.source.cardId)
                drop.accept()
            }
        }

        ColumnLayout {
            id: contents
            x: 8
            y: 8
            width: parent.width - 16
            height: parent.height - 16
            spacing: 0

            Text {
                objectName: "column_empty_" + column.columnId
                visible: column.count === 0 && !column.composing
                Layout.fillWidth: true
                Layout.margins: 8
                wrapMode: Text.WordWrap
                text: column.emptyText
                color: ZqDtColors.textTertiary
                font: ZqDtText.caption.font
            }

            ListView {
                id: list
                objectName: "column_list_" + column.columnId
                visible: column.count > 0
                Layout.fillWidth: true
                // Short columns size to their cards; longer ones scroll inside the column.
                Layout.preferredHeight: column.count < 7 ? contentHeight : -1
                Layout.fillHeight: column.count >= 7
                interactive: column.count >= 7
                clip: true
                model: column.cards
                boundsBehavior: Flickable.StopAtBounds
                onContentYChanged: boardState.scrolled(column.columnId, contentY - originY, Math.max(0, contentHeight - height))
                delegate: Column {
                    id: slot
                    required property int index
                    required property string cardId
                    required property var model
                    width: ListView.view.width
                    ColumnGap { visible: column.reorderable; at: slot.index }
                    ActivityListRow {
                        width: slot.width
                        pageState: column.desk.pageState
                        board: column.desk
                        // Columns of what is done hold still.
                        pickable: !column.muted
                        carriedWidth: 304
                        opacity: column.muted ? 0.72 : 1
                        rowId: slot.model.rowId; kind: slot.model.kind; title: slot.model.title; count: slot.model.count
                        dot: slot.model.dot; cardId: slot.model.cardId; status: slot.model.status; tone: slot.model.tone
                        tileState: slot.model.tileState; mark: slot.model.mark; parts: slot.model.parts
                        stepText: slot.model.stepText; trailing: slot.model.trailing; timeMain: slot.model.timeMain
                        timeSub: slot.model.timeSub; timeLate: slot.model.timeLate; primary: slot.model.primary
                        done: slot.model.done; canStart: slot.model.canStart; first: slot.model.first
                        last: slot.model.last; divider: slot.model.divider; group: slot.model.group
                        slotted: slot.model.slotted; flat: slot.model.flat
                        note: slot.model.note; chatId: slot.model.chatId; watch: slot.model.watch
                        onAssignRequested: (id) => column.desk.assignRequested(id)
                        onMenuRequested: (id, anchor) => column.desk.menuRequested(id, anchor)
                        onToastRequested: (text) => column.desk.toastRequested(text)
                    }
                    ColumnGap { visible: column.reorderable && slot.index === column.count - 1; at: column.count }
                }
            }

            Loader {
                active: column.composing
                visible: active
                Layout.fillWidth: true
                Layout.topMargin: 6
                sourceComponent: BoardComposer { boardState: column.boardState; zone: column.columnId }
            }

            // "Add a card".
            Item {
                objectName: "add_card_" + column.columnId
                visible: column.canAdd && !column.composing
                Layout.fillWidth: true
                Layout.preferredHeight: 40
                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: addArea.containsMouse ? ZqDtColors.hover : "transparent"
                }
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 10
                    spacing: 8
                    ZqGlyph { anchors.verticalCenter: parent.verticalCenter; name: "add_rounded"; size: 16; color: ZqDtColors.textTertiary }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: "Add a card"; color: ZqDtColors.textTertiary; font: ZqDtText.label.font }
                }
                ZqPressArea {
                    name: "Add a card"
                    id: addArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: column.boardState.setComposing(column.columnId)
                }
            }
        }
    }

    // The place between two cards of a sorted column: it opens under a carried card.
    component ColumnGap: Rectangle {
        id: gap
        required property int at
        property bool over: false
        objectName: "column_gap_" + column.columnId + "_" + at
        width: parent ? parent.width : 0
        height: over ? 20 : 2
        radius: 6
        color: over ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.25) : "transparent"
        Behavior on height { NumberAnimation { duration: 100 } }
        DropArea {
            // A little taller than the line, so that the pointer finds it.
            anchors.fill: parent
            anchors.topMargin: -6
            anchors.bottomMargin: -6
            keys: ["card"]
            onEntered: (drag) => {
                drag.accepted = column.boardState.acceptsInGap(drag.source.cardId)
                gap.over = drag.accepted
            }
            onExited: gap.over = false
            onDropped: (drop) => {
                gap.over = false
                column.boardState.dropInGap(column.columnId, gap.at, drop.source.cardId)
                drop.accept()
            }
        }
    }
}
