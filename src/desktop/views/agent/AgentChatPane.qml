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
    signal toast(string message)

    Connections {
        target: root.chat
        function onErrorToast(message) { root.toast(message) }
        function onInfoToast(message) { root.toast(message) }
        // A new message takes the view back to its end once it is laid out.
        function onFollowEnd() { followTimer.restart() }
    }
    Timer {
        id: followTimer
        interval: 300
        onTriggered: {
            threadList.followingEnd = true
            if (threadList.visible) threadList.positionViewAtEnd()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 16
        anchors.bottomMargin: 16
        spacing: 8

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
                    controllerQuestions: root.controller.openers.suggestedQuestions
                    loading: root.controller.openers.isLoadingSuggestedQuestions
                    priming: root.controller.openers.isPrimingOpeners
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
                        visible: root.chat.liveQuery !== ""
                        Layout.fillWidth: true
                        text: root.chat.liveQuery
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
                busy: root.chat.busy
                onCopied: root.toast("Message copied to clipboard")
                onContinueRequested: root.chat.continueTurn()
                onRetryRequested: root.chat.retry()
                onFollowUpChosen: (question) => root.chat.chooseFollowUp(question)
                footer: tail
                // Held at the end while the answer grows, until the person scrolls away.
                property bool followingEnd: true
                onMovementEnded: followingEnd = atYEnd
                onContentHeightChanged: if (followingEnd && visible) positionViewAtEnd()
                ScrollBar.vertical: ScrollBar { }
            }
        }

        Text {
            objectName: "chat_stop_line"
            visible: root.chat.stopLine !== ""
            Layout.preferredWidth: root.columnWidth
            Layout.alignment: Qt.AlignHCenter
            horizontalAlignment: Text.AlignRight
            text: root.chat.stopLine
            color: AppThemeService.textSecondary
            font.pixelSize: 12
        }

        SearchAgentInput {
            id: composer
            objectName: "chat_composer"
            Layout.preferredWidth: Math.min(root.width - 32, 760)
            Layout.alignment: Qt.AlignHCenter
            source: root.chat.input
            onInfoToast: (message) => root.toast(message)
        }
    }

    // The running turn: its steps, words, cards and media as they stream, under the waiting
    // line until the first of them comes.
    Component {
        id: runningTurn
        AgentTurnBox {
            objectName: "running_turn"
            turn: root.chat.liveTurn
            busy: root.chat.busy
            takeSource: root.controller
            textKey: "running_text"
            enters: true
            onCopied: root.toast("Message copied to clipboard")
            onFollowUpChosen: (question) => root.chat.chooseFollowUp(question)
        }
    }

    Component {
        id: failureCard
        TurnFailureCard {
            objectName: "tail_failure"
            visible: root.chat.errorMessage !== "" && !root.chat.busy
            message: root.chat.errorMessage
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
                            visible: text !== ""
                            width: remoteRow.parent.width - 60
                            text: root.controller.remoteTurnTitle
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

            Loader {
                active: root.chat.mainArea === "thread"
                visible: active
                width: parent.width
                sourceComponent: failureCard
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
