import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// The agent page's chat: the open thread (or the start screen, the opening view or the first
// turn), its tail, the stop line and the composer. Every decision is DesktopAgentChat's.
Item {
    id: root
    objectName: "agentChat"

    required property DesktopAgentChat chat
    readonly property SearchAgentController controller: chat.controller
    readonly property real columnWidth: Math.min(width - 32, 820)

    Connections {
        target: root.chat
        function onErrorToast(message) { AppToasts.error(message) }
        function onInfoToast(message) { AppToasts.info(message) }
        // A new message of the person's: the thread follows its answer again.
        function onFollowEnd() { threadList.latch() }
    }

    // ---- The floating header and the thread dialogs: history, actions, rename, delete.
    function showHistory() {
        chat.openHistory()
        historyPopup.open()
    }
    function showActions(threadId, title) {
        actionsPopup.threadId = threadId
        actionsPopup.title = title
        actionsPopup.open()
    }
    function promptRename(threadId, title) {
        renamePopup.threadId = threadId
        renamePopup.title = title.trim()
        renamePopup.open()
    }
    function confirmDelete(threadId, title) {
        deletePopup.threadId = threadId
        deletePopup.title = title
        deletePopup.open()
    }

    ChatFloatingHeader {
        objectName: "chat_header"
        z: 2
        x: (parent.width - width) / 2
        y: 12
        width: root.columnWidth
        onHistoryClicked: if (root.chat.historyButton(DesktopWindowService.mode === 1)) root.showHistory()
        onNewChatClicked: root.chat.newChat()
        onSettingsClicked: settingsSheet.open()
    }

    AgentChatSettingsSheet {
        id: settingsSheet
        controller: root.controller
        onLifeModelRequested: Navigation.push("/life-model")
    }

    component CenteredPopup: Popup {
        id: centred
        focus: true
        // What a screen reader calls it.
        property string accessibleName
        PopupNode { popup: centred; name: centred.accessibleName }
        x: Math.round((root.width - width) / 2)
        y: Math.round((root.height - height) / 2)
        modal: true
        dim: true
        padding: 0
        background: Item {}
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    }

    CenteredPopup {
        id: historyPopup
        objectName: "history_popup"
        accessibleName: "Chat history"
        width: Math.min(root.width - 32, 560)
        height: Math.round(root.height * 0.8)
        ChatHistoryList {
            anchors.fill: parent
            history: root.chat.history
            hasMore: root.chat.historyHasMore
            loadingMore: root.chat.historyLoadingMore
            // How many chats wait on the person (a tap lists only those), and each chat's mark.
            headerFoot: Component { ChatsWaitingChip { insetLeft: 0; insetRight: 0; insetBottom: 0 } }
            titleMark: Component { ChatActivityMark { chatId: parent ? parent.threadId : "" } }
            onCloseRequested: historyPopup.close()
            onOpenRequested: (threadId, isOpen) => {
                historyPopup.close()
                root.chat.openHistoryRow(threadId, isOpen)
            }
            onActionsRequested: (threadId) => root.showActions(threadId, root.chat.threadTitle(threadId))
            onDeleteRequested: (threadId) => root.confirmDelete(threadId, root.chat.threadTitle(threadId))
            onRefreshRequested: root.chat.refreshHistory()
            onMoreRequested: root.chat.moreHistory()
        }
    }

    // "Edit message": the sent words to change, what goes again with them, and Send, which
    // replaces the message and everything after it.
    CenteredPopup {
        id: editPopup
        objectName: "edit_popup"
        accessibleName: "Edit message"
        property int index: -1
        property var draft: ({})
        width: Math.min(root.width - 32, 520)
        function openFor(index) {
            const d = root.chat.editDraft(index)
            if (d.text === undefined) return
            editPopup.index = index
            editPopup.draft = d
            editField.text = d.text
            editPopup.open()
            editField.forceActiveFocus()
        }
        Rectangle {
            width: editPopup.width
            implicitHeight: editColumn.implicitHeight + 40
            radius: 16
            color: AppThemeService.cardColor
            ColumnLayout {
                id: editColumn
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
                spacing: 12
                Text {
                    text: "Edit message"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    color: AppThemeService.textPrimary
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(editField.implicitHeight, 240)
                    AppTextArea {
                        id: editField
                        objectName: "edit_field"
                        placeholderText: "Edit your message..."
                    }
                }
                Text {
                    objectName: "edit_attachments"
                    visible: text.length > 0
                    text: editPopup.draft.attachments || ""
                    color: AppThemeService.textSecondary
                    font.pixelSize: 12
                }
                RowLayout {
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    ZqGhostButton { label: "Cancel"; action: () => editPopup.close() }
                    ZqButton {
                        objectName: "edit_send"
                        label: "Send"
                        action: editField.text.trim().length > 0 ? () => {
                            editPopup.close()
                            root.chat.editAndResend(editPopup.index, editField.text)
                        } : null
                    }
                }
            }
        }
    }

    CenteredPopup {
        id: actionsPopup
        objectName: "actions_popup"
        accessibleName: "Actions for " + actionsPopup.title
        property string threadId
        property string title
        ChatActionsSheet {
            onChosen: (action) => {
                actionsPopup.close()
                if (action === "rename") root.promptRename(actionsPopup.threadId, actionsPopup.title)
                else if (action === "delete") root.confirmDelete(actionsPopup.threadId, actionsPopup.title)
            }
        }
    }

    CenteredPopup {
        id: renamePopup
        objectName: "rename_popup"
        accessibleName: "Rename " + renamePopup.title
        property string threadId
        property string title
        // A new dialog per opening: its answer is given once.
        Loader {
            active: renamePopup.visible
            sourceComponent: RenameChatDialog {
                initialName: renamePopup.title
                onAnswered: (name, hasAnswer) => {
                    renamePopup.close()
                    root.chat.renameThread(renamePopup.threadId, renamePopup.title, name, hasAnswer)
                }
            }
        }
    }

    CenteredPopup {
        id: deletePopup
        objectName: "delete_popup"
        accessibleName: "Delete " + deletePopup.title
        property string threadId
        property string title
        Loader {
            active: deletePopup.visible
            sourceComponent: DeleteChatDialog {
                title: deletePopup.title
                onAnswered: (yes) => {
                    deletePopup.close()
                    if (yes) root.chat.deleteThread(deletePopup.threadId)
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 64
        anchors.bottomMargin: 16
        spacing: 8

        // Over a thread without messages: the person's agents, a pick talks to another one.
        AgentStrip {
            id: agentStrip
            visible: root.chat.showAgentStrip && agentStrip.model.shown
            Layout.preferredWidth: root.columnWidth
            Layout.alignment: Qt.AlignHCenter
            onPickedAgent: (agentId) => root.chat.switchAgent(agentId)
        }

        Item {
            id: mainArea
            objectName: "chat_main_" + root.chat.mainArea
            Layout.fillWidth: true
            Layout.fillHeight: true

            AgentOpeningChat {
                objectName: "chat_opening"
                visible: root.chat.mainArea === "opening"
                anchors.centerIn: parent
                width: root.columnWidth
                title: root.chat.openingTitle
            }

            AgentStartScreen {
                id: startScreen
                objectName: "chat_start"
                visible: root.chat.mainArea === "start"
                anchors.fill: parent
                presenter: StartScreenPresenter {
                    shown: root.chat.mainArea === "start"
                    contextTitle: root.chat.contextTitle
                    controllerQuestions: root.controller.openers.suggestedQuestions
                    loading: root.controller.openers.isLoadingSuggestedQuestions
                    priming: root.controller.openers.isPrimingOpeners
                    fallback: root.controller.openers.openersAreFallback
                    onQuestionChosen: (question) => root.chat.ask(question)
                }
            }

            // The first turn of a new chat, before its thread exists.
            Flickable {
                objectName: "chat_live"
                visible: root.chat.mainArea === "live"
                anchors.fill: parent
                contentHeight: liveColumn.implicitHeight + 24
                clip: true
                ColumnLayout {
                    id: liveColumn
                    x: (parent.width - width) / 2
                    width: root.columnWidth
                    spacing: 12
                    QueuedMessageBubble {
                        objectName: "live_query"
                        visible: root.controller.liveTurn.currentQuery !== ""
                        Layout.fillWidth: true
                        text: root.controller.liveTurn.currentQuery
                        label: ""
                        faded: false
                    }
                    Loader {
                        Layout.fillWidth: true
                        active: root.chat.mainArea === "live"
                        sourceComponent: runningTurn
                    }
                    Loader {
                        Layout.fillWidth: true
                        active: root.chat.mainArea === "live"
                        sourceComponent: failureCard
                    }
                }
            }

            ThreadMessageList {
                id: threadList
                objectName: "chat_thread"
                visible: root.chat.mainArea === "thread"
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.columnWidth
                thread: root.chat.thread
                canStopTurn: root.chat.input.canStopTurn
                takeSource: root.controller
                threadState: root.controller.thread
                askThreadId: root.chat.askThreadId
                drawnApprovalIds: root.chat.drawnApprovalIds
                permissionRecords: root.chat.permissionRecords
                faceUrl: root.chat.turnFaceUrl
                surface: root.chat.turnSurface
                busy: root.controller.liveTurn.busy
                onCopied: AppToasts.copied("Message copied to clipboard")
                onEditRequested: (index) => editPopup.openFor(index)
                onContinueRequested: root.chat.continueTurn()
                onRetryRequested: root.chat.retry()
                onMediaRetryRequested: (executionId, toolName) => root.chat.retryMedia(executionId, toolName)
                onFollowUpChosen: (question) => root.chat.chooseFollowUp(question)
                footer: tail
                header: NightShiftPanel {
                    width: threadList.width
                    threadId: root.controller.thread.currentConversationId
                }
                // In the gutter beside the column: over it, the bar lay on the answer's
                // right-aligned "Copy" and took its clicks.
                ScrollBar.vertical: ZqScrollBar {
                    objectName: "chat_thread_scrollbar"
                    parent: mainArea
                    visible: threadList.visible
                    anchors.top: threadList.top
                    anchors.bottom: threadList.bottom
                    anchors.left: threadList.right
                    anchors.leftMargin: 2
                }
            }
        }

        // Device asks waiting in other threads, or in none.
        ApprovalsElsewhere {
            objectName: "chat_approvals_elsewhere"
            Layout.preferredWidth: Math.min(root.width - 32, 760)
            Layout.alignment: Qt.AlignHCenter
            threadId: root.controller.thread.openingConversationId !== "" ? root.controller.thread.openingConversationId
                                                                   : root.controller.thread.currentConversationId
            liveTurnHere: root.controller.liveTurn.isStreaming
            onOpenThread: (threadId) => root.chat.openThread(threadId)
        }

        Text {
            objectName: "chat_stop_line"
            visible: root.controller.liveTurn.stopLine !== ""
            Layout.preferredWidth: root.columnWidth
            Layout.alignment: Qt.AlignHCenter
            horizontalAlignment: Text.AlignRight
            text: root.controller.liveTurn.stopLine
            color: AppThemeService.textSecondary
            font.pixelSize: 12
        }

        SearchAgentInput {
            id: composer
            objectName: "chat_composer"
            Layout.preferredWidth: Math.min(root.width - 32, 760)
            Layout.alignment: Qt.AlignHCenter
            source: root.chat.input
            onInfoToast: (message) => AppToasts.info(message)
        }
    }

    // The running turn: its steps, words, cards and media as they stream, under the waiting
    // line until the first of them comes.
    Component {
        id: runningTurn
        AgentTurnBox {
            objectName: "running_turn"
            turn: root.chat.liveTurn
            busy: root.controller.liveTurn.busy
            takeSource: root.controller
            faceUrl: root.chat.turnFaceUrl
            surface: root.chat.turnSurface
            textKey: "running_text"
            asks: openTurnAsksInBox
            enters: true
            onCopied: AppToasts.copied("Message copied to clipboard")
            onFollowUpChosen: (question) => root.chat.chooseFollowUp(question)
            onMediaRetryRequested: (executionId, toolName) => root.chat.retryMedia(executionId, toolName)
            onBrowseStopRequested: root.controller.stopStep()
        }
    }

    // The open turn's asks where the running turn holds their place, after its steps.
    readonly property bool asksInLiveTurn: root.chat.turnLive && root.chat.liveTurn.drawsAsks
    Component {
        id: openTurnAsksInBox
        Column {
            spacing: 10
            topPadding: 4
            bottomPadding: 4
            ThreadApprovals {
                objectName: "open_turn_asks"
                visible: root.chat.showOpenTurnAsks && count > 0
                width: parent.width
                threadId: root.chat.askThreadId
                liveTurnHere: root.controller.liveTurn.isStreaming
                after: root.chat.openTurnStart
            }
            ThreadServerCards {
                objectName: "open_turn_server_cards"
                visible: root.chat.showOpenTurnAsks && count > 0
                width: parent.width
                threadId: root.chat.askThreadId
                after: root.chat.openTurnStart
                drawn: root.chat.drawnApprovalIds
                records: root.chat.permissionRecords
            }
        }
    }

    Component {
        id: failureCard
        TurnFailureCard {
            objectName: "tail_failure"
            visible: root.chat.errorMessage !== "" && !root.controller.liveTurn.busy
            message: root.chat.errorMessage
            detail: root.chat.failureDetail
            retryLabel: root.chat.retryLabel
            busy: !root.chat.canRetry
            onRetry: root.chat.retry()
        }
    }

    // What follows the last message: the running turn, a run elsewhere, the failure card and
    // the messages waiting to be delivered.
    Component {
        id: tail
        Column {
            objectName: "chat_tail"
            width: threadList.width
            spacing: 12
            bottomPadding: 24

            // Questions that background runs writing into this thread wait on.
            ThreadJobQuestions {
                objectName: "job_questions"
                width: parent.width
                threadId: root.controller.thread.currentConversationId
                drawn: root.chat.drawnActivityIds
            }

            // Asks still waiting from before the first loaded message.
            Column {
                objectName: "older_waiting_block"
                width: parent.width
                spacing: 10
                visible: root.chat.showOlderAsks
                ThreadApprovals {
                    objectName: "older_asks"
                    width: parent.width
                    threadId: root.chat.showOlderAsks ? root.chat.askThreadId : ""
                    waitingOnly: true
                    before: root.chat.olderAsksBefore
                }
                ThreadServerCards {
                    objectName: "older_server_cards"
                    width: parent.width
                    threadId: root.chat.showOlderAsks ? root.chat.askThreadId : ""
                    waitingOnly: true
                    before: root.chat.olderAsksBefore
                    drawn: root.chat.drawnApprovalIds
                    records: root.chat.permissionRecords
                }
            }

            Loader {
                objectName: "tail_running"
                active: root.chat.turnLive
                visible: active
                width: parent.width
                sourceComponent: runningTurn
            }

            Rectangle {
                objectName: "tail_remote"
                visible: root.chat.remoteBanner !== ""
                width: parent.width
                height: remoteRow.implicitHeight + 20
                radius: 12
                readonly property color accent: AppThemeService.accentColor
                color: Qt.rgba(accent.r, accent.g, accent.b, AppThemeService.isLightMode ? 0.08 : 0.12)
                border.color: Qt.rgba(accent.r, accent.g, accent.b, 0.22)
                Row {
                    id: remoteRow
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    ZqSpinner { width: 14; height: 14; color: parent.parent.accent }
                    Column {
                        Text {
                            text: root.chat.remoteBanner
                            font.weight: Font.DemiBold
                            color: AppThemeService.textPrimary
                        }
                        Text {
                            objectName: "remote_turn_title"
                            visible: text !== ""
                            width: remoteRow.parent.width - 60
                            text: root.controller.thread.remoteTurnTitle
                            opacity: 0.62
                            font.pixelSize: 12
                            elide: Text.ElideRight
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            color: AppThemeService.textPrimary
                        }
                    }
                }
            }

            // The asks of the turn that answers the person's last message, waiting or settled.
            ThreadApprovals {
                objectName: "open_turn_asks_after"
                visible: root.chat.showOpenTurnAsks && count > 0
                width: parent.width
                threadId: root.asksInLiveTurn ? "" : root.chat.askThreadId
                liveTurnHere: root.controller.liveTurn.isStreaming
                after: root.chat.openTurnStart
            }
            ThreadServerCards {
                objectName: "open_turn_server_cards_after"
                visible: root.chat.showOpenTurnAsks && count > 0
                width: parent.width
                threadId: root.asksInLiveTurn ? "" : root.chat.askThreadId
                after: root.chat.openTurnStart
                drawn: root.chat.drawnApprovalIds
                records: root.chat.permissionRecords
            }

            // A braked turn's pause row first, then a credit refusal; neither while a turn streams.
            Column {
                objectName: "tail_guards"
                width: parent.width
                spacing: 10
                visible: root.chat.showBrake || root.chat.creditRefusalCard !== null
                BrakeContinueRow {
                    visible: root.chat.showBrake
                    width: parent.width
                    count: root.chat.brakeCount
                    onContinueRequested: root.chat.continueAfterBrake()
                }
                Loader {
                    objectName: "credit_refusal"
                    active: root.chat.creditRefusalCard !== null
                    visible: active
                    width: parent.width
                    sourceComponent: CreditRefusalCard {
                        controller: root.chat.creditRefusalCard
                    }
                }
            }

            Loader {
                active: root.chat.mainArea === "thread"
                visible: active
                width: parent.width
                sourceComponent: failureCard
            }

            TurnFailureCard {
                objectName: "tail_unanswered"
                visible: root.chat.showUnanswered && !root.controller.liveTurn.busy
                width: parent.width
                message: root.chat.unansweredText
                busy: root.controller.liveTurn.busy
                onRetry: root.chat.retryUnanswered()
            }

            Repeater {
                model: root.chat.queuedSteers
                delegate: QueuedMessageBubble {
                    required property string modelData
                    required property int index
                    objectName: "tail_steer_" + index
                    width: threadList.width
                    text: modelData
                }
            }

            Repeater {
                model: root.chat.heldTexts
                delegate: QueuedMessageBubble {
                    required property string modelData
                    required property int index
                    objectName: "tail_held_" + index
                    width: threadList.width
                    text: modelData
                    label: "Sends when the current reply finishes"
                }
            }
        }
    }
}
