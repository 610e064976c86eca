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

    // The "Assign to" sheet and the card menu are the page's.
    signal assignRequested(string cardId)
    signal menuRequested(string cardId, Item anchor)
    signal toastRequested(string text)

    readonly property bool tile: kind === "card" || kind === "tray" || kind === "live"
    readonly property color toneColor: tone === "user" ? ZqDtColors.accent
                                     : tone === "failed" ? AppThemeService.dangerColor
                                     : tone === "working" ? ZqDtColors.accent : ZqDtColors.textSecondary

    implicitHeight: kind === "head" ? 40 : kind === "more" ? 36 : kind === "note" ? noteText.implicitHeight + 12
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
        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: row.pageState.toggleOpen(row.group) }
    }

    // Card tile.
    Rectangle {
        visible: row.tile
        anchors.fill: parent
        anchors.topMargin: row.first || !row.divider ? 6 : 0
        radius: 12
        color: ZqDtColors.panelBg
        border.color: ZqDtColors.border
        Rectangle { visible: row.divider; width: parent.width; height: 1; color: ZqDtColors.border }
        // A tap anywhere else on the tile opens the card: its request, its run, or the editor.
        MouseArea {
            objectName: "activityTile_" + row.cardId
            anchors.fill: parent
            enabled: row.kind === "card" || row.kind === "tray"
            cursorShape: Qt.PointingHandCursor
            onClicked: row.pageState.openCard(row.cardId)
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

            ColumnLayout {
                Layout.fillWidth: true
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
                text: row.dueText
                color: row.dueLate ? AppThemeService.dangerColor : ZqDtColors.textSecondary
                font: ZqDtText.caption.font
            }

            ZqGhostButton {
                objectName: "activityAssign_" + row.cardId
                visible: row.kind === "card" && !row.done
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
