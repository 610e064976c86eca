import QtQuick
import Quarnhold

// The journal destination: the composer above the entries grouped by day on the left, the
// shown entry on the right.
Rectangle {
    id: view
    // A row's menu key: the chosen entry's pane opens its menu, once it shows that entry.
    signal entryMenuRequested(Item from)
    objectName: "desktopJournalView"
    property int destination: -1
    color: ZqDtColors.contentBg

    DesktopJournalPageState {
        id: page
        onToast: (message, undoId, kind) => {
            if (undoId === "")
                AppToasts.show(kind === "" ? "info" : kind, message, kind === "" ? 4000 : 0)
            else
                AppToasts.action("Undo", message, () => page.undoHide(undoId), 5000)
        }
    }
    JournalComposerState { id: composer }
    EntryEditActions {
        id: entryActions
        entryId: page.shown.id ?? ""
        onSnackbar: (message, tone, durationMs) => AppToasts.show(tone === "" ? "info" : tone, message, durationMs ?? 0)
    }

    Column {
        anchors.fill: parent

        ZqPageHeader {
            id: header
            width: parent.width
            title: "Journal"
            subtitle: page.subtitle
            actions: [
                Component {
                    ZqTextField {
                        objectName: "journalSearch"
                        width: 260
                        icon: "search_rounded"
                        hint: "Search entries…"
                        onEdited: (text) => page.query = text
                    }
                },
                Component {
                    // Only while the lock is on: open the journal, or close it again.
                    ZqGhostButton {
                        objectName: "journalLockButton"
                        visible: page.lockEnabled
                        label: page.locked ? "Unlock" : "Lock"
                        icon: page.locked ? "lock" : "lock_open"
                        action: () => page.locked ? page.unlock() : page.lockNow()
                    }
                }
            ]
        }

        ZqSplitPane {
            width: parent.width
            height: parent.height - header.height
            initialLeftWidth: 420
            minLeftWidth: 340
            maxLeftWidth: 560
            leftPane: leftComponent
            rightPane: rightComponent
        }
    }

    Component {
        id: leftComponent
        Rectangle {
            color: ZqDtColors.contentBg
            Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: ZqDtColors.border }

            JournalComposer {
                id: composerBox
                x: 16
                y: 16
                width: parent.width - 33
                state: composer
            }
            ZqDivider { id: divider; y: composerBox.y + composerBox.height + 16; width: parent.width - 1 }

            ZqEmptyState {
                objectName: "journalListEmpty"
                visible: page.rowCount === 0
                anchors.top: divider.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                icon: page.searching ? "search_off" : "edit_note"
                title: page.searching ? "No matches" : "Nothing yet"
                subtitle: page.searching ? "Try different words." : "Your entries will appear here."
                // Every loaded entry hidden: older pages may still hold some to show.
                actionComponent: page.hasMoreEntries || page.isLoadingMore ? olderEntries : null
            }
            Component {
                id: olderEntries
                Item {
                    implicitWidth: olderButton.implicitWidth
                    implicitHeight: olderButton.implicitHeight
                    ZqSpinner {
                        anchors.centerIn: parent
                        visible: page.isLoadingMore
                        width: 15
                        height: 15
                        color: ZqDtColors.textTertiary
                    }
                    ZqGhostButton {
                        id: olderButton
                        objectName: "journalEmptyLoadOlder"
                        anchors.centerIn: parent
                        visible: !page.isLoadingMore
                        label: "Load older entries"
                        action: () => page.loadMore()
                    }
                }
            }

            ListView {
                id: list
                objectName: "journalEntryList"
                visible: page.rowCount > 0
                anchors.top: divider.bottom
                anchors.bottom: parent.bottom
                width: parent.width - 1
                clip: true
                model: page.rows
                onContentYChanged: page.scrolled(contentY - originY, Math.max(0, contentHeight - height))
                delegate: JournalEntryRow {
                    width: list.width
                    onPicked: (id) => page.select(id)
                    onHideToggled: (id) => page.toggleHidden(id)
                    onMenuRequested: (id, from) => { page.select(id); Qt.callLater(view.entryMenuRequested, from) }
                }
                footer: Item {
                    width: list.width
                    height: 56
                    ZqSpinner {
                        anchors.centerIn: parent
                        visible: page.isLoadingMore
                        width: 15
                        height: 15
                        color: ZqDtColors.textTertiary
                    }
                    ZqGhostButton {
                        anchors.centerIn: parent
                        visible: !page.isLoadingMore && page.hasMoreEntries
                        label: "Load older entries"
                        action: () => page.loadMore()
                    }
                    Text {
                        objectName: "journalPagingEnd"
                        anchors.centerIn: parent
                        visible: !page.isLoadingMore && !page.hasMoreEntries
                        text: page.footerText
                        font: ZqDtText.caption.font
                        color: ZqDtText.caption.color
                    }
                }
            }
        }
    }

    Component {
        id: rightComponent
        Item {
            ZqEmptyState {
                objectName: "journalLockedState"
                anchors.centerIn: parent
                visible: page.pane === "locked"
                icon: "lock"
                title: "Journal locked"
                subtitle: "Your entries are blurred until you unlock. Titles stay visible so you can still find your way around."
                actionComponent: Component {
                    ZqButton {
                        objectName: "journalUnlock"
                        label: "Unlock"
                        icon: "lock_open"
                        action: () => page.unlock()
                    }
                }
            }
            ZqEmptyState {
                objectName: "journalNothingShown"
                anchors.centerIn: parent
                visible: page.pane === "empty"
                icon: page.searching ? "search_off" : "menu_book"
                title: page.emptyTitle
                subtitle: page.emptySubtitle
            }
            JournalEntryPane {
                id: entryPane
                Connections {
                    target: view
                    function onEntryMenuRequested(from) { entryPane.openMenu(from) }
                }
                anchors.fill: parent
                visible: page.shown.id !== undefined
                entry: page.shown
                onRetry: (id) => page.retry(id)
                onToggleMove: (moveId) => page.toggleMove(moveId)
                onAddToList: (moveId, text, hint) => {
                    moveWhen.moveId = moveId
                    moveWhen.show(text, hint)
                }
                onEditRequested: editDialog.show()
                onDeleteRequested: deleteDialog.open()
                onStoryRequested: (index) => page.makeStory(index)
                onAnalysisChatRequested: page.openAnalysisChat()
            }
        }
    }

    MoveWhenDialog {
        id: moveWhen
        property string moveId
        onPicked: (body) => page.addMoveToList(moveId, body)
    }

    EditEntryDialog { id: editDialog; actions: entryActions }
    DeleteEntryDialog { id: deleteDialog; actions: entryActions }
}
