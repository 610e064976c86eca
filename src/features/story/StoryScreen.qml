import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// One story thread played against a character or a scene: the beats and the person's lines,
// the moves on offer, the failure notice and the composer. The state decides; this lays out.
Rectangle {
    id: screen
    objectName: "storyScreen"
    color: AppThemeService.scaffoldBackground

    property string kind: "character"
    property string storyId: ""
    property string conversationId: ""
    property bool fresh: false

    readonly property bool light: AppThemeService.isLightMode
    readonly property var c: story.controller

    StoryScreenState {
        id: story
        kind: screen.kind
        storyId: screen.storyId
        conversationId: screen.conversationId
        fresh: screen.fresh
    }
    Component.onCompleted: story.start()

    // ---- top bar
    Item {
        id: bar
        width: parent.width
        height: 56
        ZqIconButton {
            objectName: "storyBack"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            icon: "arrow_back"
            tooltip: "Back"
            action: () => Navigation.back()
        }
        Column {
            anchors.centerIn: parent
            width: parent.width - 140
            Text {
                objectName: "storyTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: story.title
                color: AppThemeService.textPrimary
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: story.isCharacter ? "Character story" : "Scene"
                color: AppThemeService.textSecondary
                font.pixelSize: 12
            }
        }
        ZqIconButton {
            objectName: "storyThreadsButton"
            anchors.right: newThread.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            visible: !story.notFound
            enabled: story.controller !== null && !story.controller.loading
            icon: "history"
            tooltip: story.isCharacter ? "Past conversations" : "Past playthroughs"
            action: () => story.openThreads()
        }
        ZqIconButton {
            id: newThread
            objectName: "storyNewThread"
            anchors.right: settingsButton.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            visible: !story.notFound
            icon: "add_comment"
            tooltip: "New story"
            action: () => Navigation.replace(story.storyRoute(), { fresh: true })
        }
        ZqIconButton {
            id: settingsButton
            objectName: "storySettingsButton"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: !story.notFound
            icon: "tune"
            tooltip: "Story settings"
            action: () => story.openSettings()
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: AppThemeService.dividerColor }
    }

    // ---- not found: the tinted boxes
    Column {
        objectName: "storyNotFound"
        visible: story.notFound
        anchors.centerIn: parent
        spacing: 12
        Repeater {
            model: 3
            Rectangle {
                width: 260 - index * 50
                height: 14
                radius: 7
                anchors.horizontalCenter: parent.horizontalCenter
                color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.18)
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "This story could not be found."
            color: AppThemeService.textSecondary
            font.pixelSize: 14
        }
    }

    // ---- the thread
    ListView {
        id: thread
        objectName: "storyThread"
        visible: !story.notFound
        anchors.top: bar.bottom
        anchors.bottom: notice.top
        width: Math.min(parent.width, 760)
        anchors.horizontalCenter: parent.horizontalCenter
        clip: true
        spacing: 12
        topMargin: 16
        bottomMargin: 12
        model: screen.c ? screen.c.rows : null
        onCountChanged: Qt.callLater(() => thread.positionViewAtEnd())
        onAtYBeginningChanged: if (atYBeginning && screen.c && screen.c.hasOlder) screen.c.olderPage()

        header: Item {
            width: thread.width
            height: screen.c && screen.c.loadingOlder ? 32 : 0
            BusyIndicator { anchors.centerIn: parent; running: parent.height > 0; width: 24; height: 24 }
        }

        delegate: Item {
            id: row
            required property string messageId
            required property bool isUser
            required property string content
            required property string status
            required property string energy
            required property string resultText
            width: thread.width
            height: isUser ? playerLine.height : beat.height

            StoryPlayerLine {
                id: playerLine
                visible: row.isUser
                width: parent.width - 24
                x: 12
                light: screen.light
                content: row.content
                status: row.status
                energy: row.energy
                resultText: row.resultText
                onRetry: screen.c.retryMessage(row.messageId)
            }
            StoryBeat {
                id: beat
                visible: !row.isUser
                width: parent.width - 24
                x: 12
                light: screen.light
                isCharacter: story.isCharacter
                picture: story.picture
                html: row.isUser ? "" : story.proseHtml(row.content, false, ChatPalette.ink(screen.light), AppThemeService.accentColor)
            }
        }

        footer: Item {
            width: thread.width
            height: live.visible ? live.height + 12 : 0
            StoryBeat {
                id: live
                objectName: "storyLiveBeat"
                visible: screen.c !== null && screen.c.busy
                width: parent.width - 24
                x: 12
                y: 12
                light: screen.light
                isCharacter: story.isCharacter
                picture: story.picture
                writing: screen.c !== null && screen.c.liveText === ""
                html: screen.c ? story.proseHtml(screen.c.liveText, true, ChatPalette.ink(screen.light), AppThemeService.accentColor) : ""
                onHeightChanged: Qt.callLater(() => thread.positionViewAtEnd())
            }
        }
    }
    BusyIndicator {
        objectName: "storyLoading"
        anchors.centerIn: thread
        running: screen.c !== null && screen.c.loading && screen.c.isEmpty
        visible: running
    }

    // ---- failure notice
    Rectangle {
        id: notice
        objectName: "storyError"
        visible: screen.c !== null && screen.c.error !== ""
        anchors.bottom: moves.top
        anchors.bottomMargin: visible ? 8 : 0
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 24, 736)
        height: visible ? errorText.implicitHeight + 20 : 0
        radius: 12
        color: Qt.rgba(AppThemeService.dangerColor.r, AppThemeService.dangerColor.g, AppThemeService.dangerColor.b, 0.12)
        border.color: Qt.rgba(AppThemeService.dangerColor.r, AppThemeService.dangerColor.g, AppThemeService.dangerColor.b, 0.5)
        Text {
            id: errorText
            objectName: "storyErrorText"
            anchors.left: parent.left
            anchors.right: dismiss.left
            anchors.margins: 12
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.Wrap
            text: screen.c ? screen.c.error : ""
            color: AppThemeService.textPrimary
            font.pixelSize: 13
        }
        ZqIconButton {
            id: dismiss
            objectName: "storyErrorDismiss"
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            icon: "close"
            tooltip: "Dismiss"
            action: () => screen.c.dismissError()
        }
    }

    // ---- moves bar
    StoryMovesBar {
        id: moves
        objectName: "storyMoves"
        anchors.bottom: composer.top
        anchors.bottomMargin: height > 0 ? 8 : 0
        anchors.horizontalCenter: parent.horizontalCenter
        width: thread.width
        light: screen.light
        hasThread: screen.c !== null && !screen.c.isEmpty
        moves: screen.c ? screen.c.moves : []
        awaitingMoves: screen.c !== null && screen.c.busy && screen.c.movesPending
        enabled: screen.c !== null && screen.c.canAct
        visible: !story.notFound
        onPick: (index) => screen.c.chooseMove(index)
        onEdit: (text) => { input.text = text; input.forceActiveFocus() }
        onUnfold: screen.c.unfold()
    }

    // ---- composer
    Rectangle {
        id: composer
        objectName: "storyComposer"
        visible: !story.notFound
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 24, 736)
        height: Math.min(Math.max(input.implicitHeight, 44), 15 * 1.4 * 5 + 20) + 8
        radius: 26
        color: AppThemeService.inputBackground
        border.color: AppThemeService.cardBorderColor
        readonly property bool canSend: story.canSend(screen.c !== null && screen.c.canAct, input.text)

        function send() {
            if (!canSend) return
            screen.c.sendText(input.text)
            input.text = ""
        }

        ScrollView {
            anchors.left: parent.left
            anchors.right: sendButton.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.leftMargin: 8
            AppTextArea {
                id: input
                objectName: "storyInput"
                placeholderText: story.hint
                background: null
                font.pixelSize: 15
                Keys.onPressed: (event) => {
                    const shift = (event.modifiers & Qt.ShiftModifier) !== 0
                    const composing = input.inputMethodComposing
                    const enabled = screen.c !== null && screen.c.canAct
                    if (!story.consumesKey(event.key, shift, composing, event.isAutoRepeat, enabled, input.text)) return
                    event.accepted = true
                    if (story.keySends(event.key, shift, composing, event.isAutoRepeat, enabled, input.text)) composer.send()
                }
            }
        }
        Rectangle {
            id: sendButton
            objectName: "storySend"
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            width: 40
            height: 40
            radius: 20
            color: composer.canSend ? AppThemeService.accentColor
                                    : Qt.rgba(AppThemeService.textHint.r, AppThemeService.textHint.g, AppThemeService.textHint.b, 0.18)
            ZqGlyph {
                anchors.centerIn: parent
                name: "arrow_upward"
                size: 19
                color: composer.canSend ? "white" : AppThemeService.textHint
            }
            MouseArea {
                anchors.fill: parent
                enabled: composer.canSend
                cursorShape: Qt.PointingHandCursor
                onClicked: composer.send()
            }
        }
    }

    // ---- snack
    Rectangle {
        id: snack
        objectName: "storySnack"
        visible: opacity > 0
        opacity: 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: composer.top
        anchors.bottomMargin: 70
        width: snackText.implicitWidth + 32
        height: 40
        radius: 10
        color: AppThemeService.cardColorElevated
        border.color: AppThemeService.cardBorderColor
        Text {
            id: snackText
            objectName: "storySnackText"
            anchors.centerIn: parent
            text: story.snack
            color: AppThemeService.textPrimary
            font.pixelSize: 13
        }
        Timer { id: snackTimer; interval: 3500; onTriggered: snack.opacity = 0 }
        Connections {
            target: story
            function onSnackChanged() { snack.opacity = 1; snackTimer.restart() }
        }
        Behavior on opacity { NumberAnimation { duration: 160 } }
    }

    // ---- past threads
    Rectangle {
        anchors.fill: parent
        visible: story.threadsOpen
        color: Qt.rgba(0, 0, 0, 0.45)
        MouseArea { anchors.fill: parent; onClicked: story.closeThreads() }
    }
    Rectangle {
        objectName: "storyThreadsSheet"
        visible: story.threadsOpen
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 560)
        height: Math.min(threadsColumn.implicitHeight + 40, parent.height * 0.7)
        radius: 20
        color: AppThemeService.sheetBackground
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
        MouseArea { anchors.fill: parent }
        Flickable {
            anchors.fill: parent
            anchors.margins: 20
            contentHeight: threadsColumn.implicitHeight
            clip: true
            Column {
                id: threadsColumn
                width: parent.width
                spacing: 6
                Text {
                    text: story.threadsHeading
                    color: AppThemeService.textPrimary
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    bottomPadding: 6
                }
                Text {
                    visible: story.threadRows.length === 0
                    text: "Just this one so far."
                    color: AppThemeService.textSecondary
                    font.pixelSize: 14
                }
                Repeater {
                    model: story.threadRows
                    delegate: Rectangle {
                        required property var modelData
                        objectName: "storyThreadRow_" + modelData.id
                        width: threadsColumn.width
                        height: rowTexts.implicitHeight + 20
                        radius: 10
                        color: modelData.current ? Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.16)
                                                 : (rowMouse.containsMouse ? AppThemeService.cardColor : "transparent")
                        Column {
                            id: rowTexts
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 24
                            spacing: 2
                            Text {
                                width: parent.width
                                text: modelData.title
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: AppThemeService.textPrimary
                                font.pixelSize: 14
                                font.weight: modelData.current ? Font.DemiBold : Font.Normal
                            }
                            Text {
                                visible: modelData.subtitle !== ""
                                text: modelData.subtitle
                                color: AppThemeService.textSecondary
                                font.pixelSize: 12
                            }
                        }
                        MouseArea {
                            id: rowMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: {
                                story.closeThreads()
                                if (!parent.modelData.current)
                                    Navigation.replace(story.storyRoute(), { conversationId: parent.modelData.id })
                            }
                        }
                    }
                }
            }
        }
    }

    StorySettingsSheet {
        objectName: "storySettingsSheet"
        anchors.fill: parent
        visible: story.settingsOpen
        story: story
    }
}
