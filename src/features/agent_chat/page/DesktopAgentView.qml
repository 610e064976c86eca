import QtQuick
import Quarnhold

// The agent page: the thread sidebar beside the chat. The sidebar's width follows the
// process-wide DesktopAgentSidebar flag.
Rectangle {
    id: view
    objectName: "desktopAgentView"
    property int destination: -1
    color: ZqDtColors.contentBg

    DesktopAgentThreads { id: threads }
    DesktopAgentChat { id: chat }

    // The sidebar marks the open thread, and lists a new thread once its first turn is saved.
    Connections {
        target: chat.controller.thread
        function onChanged() { threads.select(chat.controller.thread.currentConversationId) }
    }
    Connections {
        target: chat.controller.liveTurn
        function onIsLoadingChanged() { if (!chat.controller.liveTurn.isLoading) threads.load(false) }
    }

    onWidthChanged: DesktopAgentSidebar.fitWidth(width)
    Component.onCompleted: DesktopAgentSidebar.fitWidth(width)

    // The list is read after the first frame, not while the page is being built.
    Timer { interval: 0; running: true; onTriggered: threads.load(false) }

    Rectangle {
        id: sidebar
        objectName: "agentSidebar"
        width: DesktopAgentSidebar.visible ? 268 : 0
        Behavior on width { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
        height: parent.height
        color: ZqDtColors.railBg
        clip: true

        Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: ZqDtColors.border }

        Item {
            width: 267
            height: parent.height

            ZqButton {
                id: newChat
                objectName: "agentNewChat"
                x: 12
                y: 12
                width: 243
                label: "New chat"
                icon: "add_rounded"
                action: () => {
                    threads.select("")
                    chat.newChat()
                }
            }

            Item {
                id: header
                y: newChat.y + newChat.height + 10
                width: parent.width
                height: 30
                Text {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: "RECENT"
                    font: ZqDtText.overline.font
                    color: ZqDtText.overline.color
                }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    ZqIconButton {
                        objectName: "agentRefresh"
                        icon: "refresh_rounded"
                        tooltip: "Refresh"
                        action: threads.loading ? null : () => threads.load(true)
                    }
                    ZqIconButton {
                        objectName: "agentHideSidebar"
                        icon: "close_rounded"
                        tooltip: "Hide history  (History button reopens)"
                        action: () => DesktopAgentSidebar.hide()
                    }
                }
            }

            // How many chats wait on the person; a tap lists only those.
            ChatsWaitingChip {
                id: waitingChip
                y: header.y + header.height
                width: parent.width
            }

            ZqSpinner {
                objectName: "agentThreadsLoading"
                visible: threads.loading && threads.empty
                width: 16
                height: 16
                color: ZqDtColors.textTertiary
                anchors.horizontalCenter: parent.horizontalCenter
                y: header.y + header.height + 16
            }

            ZqEmptyState {
                objectName: "agentThreadsEmpty"
                visible: !threads.loading && threads.empty
                width: parent.width
                y: header.y + header.height + 24
                icon: "forum_outlined"
                title: "No chats yet"
                subtitle: "Ask your companion something to start one."
            }

            ListView {
                id: list
                objectName: "agentThreadList"
                y: waitingChip.y + waitingChip.implicitHeight + 4
                width: parent.width
                height: parent.height - y
                visible: !threads.empty
                clip: true
                spacing: 2
                boundsBehavior: Flickable.DragOverBounds
                model: threads.threads
                onDragEnded: if (contentY < -60) threads.load(true)
                footer: Item {
                    width: list.width
                    height: threads.hasMore ? 44 : 0
                    visible: threads.hasMore
                    ZqGhostButton {
                        objectName: "agentLoadOlder"
                        x: 8
                        y: 6
                        width: parent.width - 16
                        label: threads.loadingMore ? "Loading…" : "Load older"
                        action: () => threads.loadMore()
                        clickable: !threads.loadingMore
                    }
                }
                delegate: Item {
                    id: row
                    required property string threadId
                    required property string title
                    required property string caption
                    required property bool homeAgent
                    required property bool isSelected
                    required property bool hasAgent
                    required property string faceUrl
                    required property string surface
                    objectName: "agentThread_" + threadId
                    x: 8
                    width: list.width - 16
                    height: 48
                    // Over the whole row, without taking its clicks: the actions show on hover.
                    HoverHandler { id: rowHover }

                    ZqHoverable {
                        anchors.fill: parent
                        radius: 6
                        selected: row.isSelected
                        accessibleName: row.title
                        action: () => {
                            threads.select(row.threadId)
                            chat.openThread(row.threadId, row.title)
                        }
                        Item {
                            width: row.width
                            height: 48
                            Row {
                                id: titleLine
                                x: 10
                                y: 7
                                width: parent.width - 20 - actions.width
                                spacing: 0
                                Item {
                                    visible: row.homeAgent
                                    width: 18
                                    height: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    ZqGlyph {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "computer_rounded"
                                        size: 12
                                        color: ZqDtColors.light ? "#8A94A2" : "#6B7684"
                                    }
                                }
                                Item {
                                    visible: row.hasAgent
                                    width: 26
                                    height: 20
                                    anchors.verticalCenter: parent.verticalCenter
                                    AgentBadgedFace {
                                        objectName: "agentThreadFace"
                                        size: 20
                                        hasProfile: row.faceUrl !== ""
                                        imageUrl: row.faceUrl
                                        surface: row.surface
                                    }
                                }
                                ChatActivityMark {
                                    id: activityMark
                                    chatId: row.threadId
                                    size: 8
                                    gap: 6
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    objectName: "agentThreadTitle"
                                    width: parent.width - (row.homeAgent ? 18 : 0) - (row.hasAgent ? 26 : 0) - activityMark.implicitWidth
                                    text: row.title
                                    elide: Text.ElideRight
                                    font.family: ZqDtText.body.font.family
                                    font.pixelSize: ZqDtText.body.font.pixelSize
                                    font.weight: row.isSelected ? Font.DemiBold : Font.Medium
                                    color: row.isSelected ? ZqDtColors.accent : (ZqDtColors.light ? "#10151C" : "#EDF1F6")
                                }
                            }
                            Text {
                                objectName: "agentThreadCaption"
                                x: 10
                                anchors.top: titleLine.bottom
                                anchors.topMargin: 3
                                width: titleLine.width
                                text: row.caption
                                elide: Text.ElideRight
                                font: ZqDtText.caption.font
                                color: ZqDtText.caption.color
                            }
                        }
                    }
                    // Above the row's own click area, and kept in place while hidden so the
                    // title never moves.
                    Row {
                        id: actions
                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        // And while the keyboard is on one of them: Tab reaches them unhovered.
                        opacity: rowHover.hovered || renameThread.activeFocus || deleteThread.activeFocus ? 1 : 0
                        ZqIconButton {
                            id: renameThread
                            objectName: "agentThreadRename"
                            icon: "edit_rounded"; size: 24; iconSize: 14; tooltip: "Rename chat"
                            action: () => chatPane.promptRename(row.threadId, row.title)
                        }
                        ZqIconButton {
                            id: deleteThread
                            objectName: "agentThreadDelete"
                            icon: "delete_outline_rounded"; size: 24; iconSize: 14; tooltip: "Delete chat"
                            action: () => chatPane.confirmDelete(row.threadId, row.title)
                        }
                    }
                }
            }
        }
    }

    // A rename or deletion made on the page shows in the list at once.
    Connections {
        target: chat
        function onThreadRenamed(threadId, title) { threads.renamed(threadId, title) }
        function onThreadDeleted(threadId) { threads.removed(threadId) }
    }

    AgentChatPane {
        id: chatPane
        objectName: "agentChatPane"
        anchors.left: sidebar.right
        anchors.right: parent.right
        height: parent.height
        chat: chat
    }

}
