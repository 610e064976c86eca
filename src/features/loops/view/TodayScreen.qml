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
        onToast: (text) => { toastText.text = text; toastBox.visible = true; toastTimer.restart() }
        onCardError: (cardId, text) => { toastText.text = text; toastBox.visible = true; toastTimer.restart() }
        onEditRequested: (cardId) => editor.openOn(cardId)
        onRunSheetRequested: (cardId) => runSheet.openOn(cardId)
        onAssignRequested: (cardId) => assignSheet.openFor(cardId)
    }

    Rectangle { anchors.fill: parent; color: ZqDtColors.contentBg }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Title, segments and the archive entry.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 18
            Layout.bottomMargin: 10
            spacing: 12
            Text {
                objectName: "activityBoardTitle"
                text: todayState.boardTitle
                color: ZqDtColors.textPrimary
                font: ZqDtText.title.font
            }
            Item { Layout.fillWidth: true }
            ActivityWhoFilter { pageState: todayState }
            ZqSegmented {
                objectName: "activityTabs"
                value: todayState.tab
                options: [{ label: "Open", value: "all" }, { label: "Done", value: "done" }]
                onChanged: (value) => todayState.setTab(value)
            }
            ZqGhostButton {
                objectName: "activityArchived"
                label: "Archived"
                action: () => todayState.setTab("archived")
            }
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
            Layout.fillWidth: true
            Layout.fillHeight: true

            ZqSpinner {
                objectName: "activityLoading"
                anchors.centerIn: parent
                width: 28; height: 28
                color: ZqDtColors.accent
                visible: todayState.body === "loading"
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
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                visible: todayState.body === "list"
                clip: true
                spacing: 0
                model: todayState.rows
                topMargin: 4
                bottomMargin: 24
                delegate: ActivityListRow {
                    width: list.width
                    pageState: todayState
                    onAssignRequested: (cardId) => assignSheet.openFor(cardId)
                    onMenuRequested: (cardId, anchor) => cardMenu.openFor(cardId, anchor)
                    onToastRequested: (text) => { toastText.text = text; toastBox.visible = true; toastTimer.restart() }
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
        }

        // "New task".
        Rectangle {
            objectName: "activity_new_bar"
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
            MouseArea { id: newBarArea; anchors.fill: parent; hoverEnabled: true; onClicked: editor.openNew() }
        }
    }

    // New cards and edits of plain cards.
    LoopEditorSheet {
        id: editor
        page: screen
        function openNew() { openOn("") }
    }

    // A card's actions, below its more-actions button.
    Basic.Popup {
        id: cardMenu
        objectName: "activityCardMenu"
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
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle { radius: 10; color: ZqDtColors.elevatedBg; border.color: ZqDtColors.borderStrong }
        contentItem: ColumnLayout {
            spacing: 0
            Repeater {
                model: cardMenu.entries
                delegate: ZqHoverable {
                    required property var modelData
                    objectName: "cardAction_" + modelData.id
                    Layout.fillWidth: true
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
                        color: ZqDtColors.textPrimary
                        font: ZqDtText.body.font
                    }
                }
            }
            Text {
                objectName: "cardActionBlocked"
                visible: cardMenu.blockReason !== ""
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                leftPadding: 12
                rightPadding: 12
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                text: cardMenu.blockReason
                color: ZqDtColors.textSecondary
                font: ZqDtText.caption.font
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
                        onClicked: {
                            const id = assignSheet.cardId
                            assignSheet.close()
                            todayState.assign(id, pick.modelData.id)
                        }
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
        Timer { id: toastTimer; interval: 3000; onTriggered: toastBox.visible = false }
    }
}
