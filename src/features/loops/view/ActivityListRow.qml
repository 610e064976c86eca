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
    required property string meta
    required property string dueText
    required property bool dueLate
    required property string primary
    required property bool done
    required property bool canStart
    required property bool first
    required property bool last
    required property bool divider
    required property string group

    // The desk that hosts the row (drags and drops go through its board state), and what its
    // "more" row does there; the list layout leaves both unset.
    property var board: null
    property var onMore: null
    // The drop zone this row belongs to on the desk: an Up next section, or "now".
    readonly property string dropZone: board === null ? ""
        : kind === "zone" ? group
        : kind === "label" && dot ? group
        : kind === "card" && (group === "today" || group === "later" || group === "anytime") ? group : ""
    readonly property bool lit: dropZone !== "" && board !== null && board.boardState.hoverZone === dropZone

    // The "Assign to" sheet and the card menu are the page's.
    signal assignRequested(string cardId)
    signal menuRequested(string cardId, Item anchor)
    signal toastRequested(string text)

    readonly property bool tile: kind === "card" || kind === "tray" || kind === "live"
    // The card the page was asked to show is highlighted for a moment.
    readonly property bool selected: kind === "card" && pageState.focusId !== "" && pageState.focusId === cardId
    readonly property color toneColor: tone === "user" ? ZqDtColors.accent
                                     : tone === "failed" ? AppThemeService.dangerColor
                                     : tone === "working" ? ZqDtColors.accent : ZqDtColors.textSecondary

    implicitHeight: kind === "head" ? 40 : kind === "more" ? 36 : kind === "note" ? noteText.implicitHeight + 12
                  : kind === "label" ? (first ? 38 : 42) : kind === "zone" ? 48
                  : tileBody.implicitHeight + 24 + (first || !row.divider ? 6 : 0)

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
        objectName: "activityMore_" + row.group
        visible: row.kind === "more"
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        color: ZqDtColors.accent
        font: ZqDtText.label.font
        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: row.onMore ? row.onMore(row.group) : row.pageState.toggleOpen(row.group) }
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

    // Card tile.
    Rectangle {
        visible: row.tile
        anchors.fill: parent
        anchors.topMargin: row.first || !row.divider ? 6 : 0
        radius: 12
        opacity: tileDrag.active ? 0.28 : 1
        color: row.selected ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.10) : ZqDtColors.panelBg
        border.color: row.selected ? ZqDtColors.accent : ZqDtColors.border
        border.width: row.selected ? 2 : 1
        Behavior on color { ColorAnimation { duration: 200 } }
        Rectangle { visible: row.divider; width: parent.width; height: 1; color: ZqDtColors.border }
        // A tap anywhere else on the tile opens the card: its request, its run, or the editor.
        MouseArea {
            objectName: "activityTile_" + row.cardId
            anchors.fill: parent
            enabled: row.kind === "card" || row.kind === "tray"
            cursorShape: Qt.PointingHandCursor
            onClicked: row.pageState.openCard(row.cardId)
        }
        // On the desk a card the person may move is picked up and carried by the desk's ghost.
        DragHandler {
            id: tileDrag
            target: null
            enabled: row.board !== null && row.kind === "card" && row.status === row.status
                     && row.board.boardState.canDrag(row.cardId)
            onActiveChanged: {
                if (active) row.board.beginDrag(row.cardId, row.title, centroid.scenePosition)
                else row.board.endDrag()
            }
            onCentroidChanged: if (active) row.board.moveDrag(centroid.scenePosition)
        }

        RowLayout {
            id: tileBody
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            spacing: 12

            Rectangle {
                objectName: "activityDone_" + row.cardId
                visible: row.kind !== "live"
                width: 20; height: 20; radius: 10
                color: row.done ? ZqDtColors.accent : "transparent"
                border.color: row.done ? ZqDtColors.accent : ZqDtColors.borderStrong
                ZqGlyph { visible: row.done; anchors.centerIn: parent; name: "check_rounded"; size: 14; color: ZqDtColors.onAccent }
                MouseArea { anchors.fill: parent; onClicked: row.pageState.toggleDone(row.cardId) }
            }

            ActivityFace {
                visible: row.kind === "card" || row.kind === "tray"
                // Redrawn when the directory's people, avatars or pictures change.
                face: visible ? (AssigneeFaces.revision, row.pageState.cardFace(row.cardId)) : null
                size: row.board !== null ? 30 : 38
                ringColor: ZqDtColors.panelBg
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 60
                spacing: 2
                Text {
                    objectName: "activityTitle_" + row.cardId
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    text: row.title
                    color: ZqDtColors.textPrimary
                    font: ZqDtText.bodyStrong.font
                }
                Text {
                    objectName: "activityStatus_" + row.cardId
                    Layout.fillWidth: true
                    visible: row.status !== ""
                    elide: Text.ElideRight
                    text: row.status
                    color: row.toneColor
                    font: ZqDtText.caption.font
                }
                Text {
                    Layout.fillWidth: true
                    visible: row.meta !== ""
                    elide: Text.ElideRight
                    text: row.meta
                    color: ZqDtColors.textTertiary
                    font: ZqDtText.caption.font
                }
                // Only an ask card shows anything here.
                ActivityAsk {
                    Layout.fillWidth: true
                    Layout.topMargin: visible ? 4 : 0
                    cardId: row.kind === "card" ? row.cardId : ""
                    onLinkFailed: (text) => row.toastRequested(text)
                }
            }

            Text {
                objectName: "activityDue_" + row.cardId
                visible: row.dueText !== ""
                // Desk columns are narrow: the time gives way before the title does.
                Layout.maximumWidth: row.board !== null ? 96 : -1
                elide: Text.ElideRight
                text: row.dueText
                color: row.dueLate ? AppThemeService.dangerColor : ZqDtColors.textSecondary
                font: ZqDtText.caption.font
            }

            ZqGhostButton {
                objectName: "activityAssign_" + row.cardId
                // On the desk "Hand to my companion" in the card's menu does the same.
                visible: row.kind === "card" && !row.done && row.board === null
                label: "Assign"
                action: () => row.assignRequested(row.cardId)
            }

            ZqIconButton {
                id: moreButton
                objectName: "activityActions_" + row.cardId
                visible: row.kind === "card" || row.kind === "tray"
                icon: "more_horiz"
                tooltip: "More actions"
                action: () => row.menuRequested(row.cardId, moreButton)
            }

            ZqButton {
                objectName: "activityStart_" + row.cardId
                visible: row.canStart
                label: "Start task"
                action: () => row.pageState.startTask(row.cardId)
            }
        }
    }
}
