import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as Effects
import Quarnhold

// The avatar chat: the other avatar in the bar, the messages newest at the bottom with day
// labels, and the composer. The state object decides everything shown here.
Rectangle {
    id: screen
    objectName: "schatScreen"

    required property string conversationId
    required property bool isAvatarMode
    required property bool isCharacterOrScenarioMode
    property string initialMessage: ""
    property bool textArgument: false
    property bool startWithAvatar: false
    property string otherAvatarId: ""
    property string otherAvatarName: ""
    property string otherAvatarImageUrl: ""
    property string otherAvatarDescription: ""
    property string otherUserId: ""
    property bool redirectsToStory: false
    property string storyCharacterId: ""
    property string storyScenarioId: ""
    property string storyConversationId: ""

    // The title bar names the chat shown, not the page it was opened over.
    readonly property string breadcrumb: chat.isAvatarMode && chat.hasOtherAvatar && chat.otherAvatarName !== ""
                                         ? chat.otherAvatarShownName : "Chat"
    readonly property bool light: AppThemeService.isLightMode
    readonly property color titleInk: light ? "#1A1A2E" : "#FFFFFF"
    readonly property color subInk: light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    // The other avatar's picture leads to its profile; without one, the inbox and settings.
    readonly property bool showsOtherPicture: chat.isAvatarMode && chat.hasOtherAvatar && chat.otherAvatarImageUrl !== ""

    color: AppThemeService.solidBackgroundColor

    // The theme's diagonal gradient behind the list and the composer.
    ClippedShape {
        id: chatBackground
        objectName: "chatBackground"
        anchors.fill: parent
        readonly property var config: AppThemeService.backgroundConfig
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: chatBackground.width; y2: chatBackground.height
                GradientStop { position: 0.0; color: chatBackground.config.startColor }
                GradientStop { position: 0.5; color: chatBackground.config.middleColor }
                GradientStop { position: 1.0; color: chatBackground.config.endColor }
            }
            startX: 0; startY: 0
            PathLine { x: chatBackground.width; y: 0 }
            PathLine { x: chatBackground.width; y: chatBackground.height }
            PathLine { x: 0; y: chatBackground.height }
            PathLine { x: 0; y: 0 }
        }
    }

    SchatScreenState {
        id: chat
        objectName: "schatScreenState"
        onComposerRestored: text => { if (composer.text.length === 0) composer.text = text }
        onScrollToRow: row => { if (row >= 0) list.positionViewAtIndex(row, ListView.Center) }
        // The newest message sits at the list's end; one who has read back further stays put.
        onNewestArrived: own => Qt.callLater(() => {
            if (list.contentHeight <= list.height) return
            const end = list.originY + list.contentHeight - list.height
            if (own || Math.abs(end - list.contentY) < 300) {
                toNewest.to = end
                toNewest.restart()
            }
        })
    }
    Component.onCompleted: if (screen.redirectsToStory)
        chat.redirectToStory(screen.storyCharacterId, screen.storyScenarioId, screen.storyConversationId)
    else chat.start({
        conversationId: screen.conversationId,
        isAvatarMode: screen.isAvatarMode,
        initialMessage: screen.initialMessage,
        textArgument: screen.textArgument,
        startWithAvatar: screen.startWithAvatar,
        otherAvatarId: screen.otherAvatarId,
        otherAvatarName: screen.otherAvatarName,
        otherAvatarImageUrl: screen.otherAvatarImageUrl,
        otherAvatarDescription: screen.otherAvatarDescription,
        otherUserId: screen.otherUserId
    })
    Component.onDestruction: chat.leave()

    // In dark the page darkens towards the bottom (no splash picture ships with the app).
    Rectangle {
        anchors.fill: parent
        visible: !screen.light
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.0) }
            GradientStop { position: 0.5; color: Qt.rgba(0, 0, 0, 0.2) }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.3) }
        }
    }

    // The slow rising lights over the background, under the bar and the list.
    CosmicField {
        objectName: "chatCosmicField"
        anchors.fill: parent
        count: 30
    }

    // The bar: back, the other avatar's name with who is speaking, and its picture.
    Rectangle {
        id: bar
        objectName: "chatAppBar"
        width: parent.width
        height: 56
        z: 1
        color: AppThemeService.appBarOverlay
        ZqHoverable {
            accessibleName: "Back"
            objectName: "chatBack"
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 20
            action: () => { chat.leave(); Navigation.back() }
            MaterialIcon { anchors.centerIn: parent; name: "chevron_left_rounded"; size: 36; color: screen.titleInk }
        }
        Column {
            visible: chat.isAvatarMode
            anchors.centerIn: parent
            width: Math.min(parent.width - 160, 420)
            Text {
                objectName: "chatTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: chat.hasOtherAvatar ? chat.otherAvatarShownName : "Loading..."
                elide: Text.ElideRight
                color: screen.titleInk
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "chatSpeakingAs"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: chat.speakingAs
                elide: Text.ElideRight
                color: screen.subInk
                font.pixelSize: 12
            }
        }
        // The assistant chat's public or private mode; a tap switches it.
        Rectangle {
            id: modePill
            objectName: "chatModePill"
            visible: !chat.isAvatarMode
            readonly property color tint: chat.isPublicMode ? (screen.light ? "#1976D2" : "#64B5F6") : AppThemeService.accentColor
            anchors.centerIn: parent
            width: modeRow.implicitWidth + 32
            height: modeRow.implicitHeight + 16
            radius: 25
            color: Qt.rgba(tint.r, tint.g, tint.b, screen.light ? 0.12 : 0.2)
            border.width: 1.5
            border.color: Qt.rgba(tint.r, tint.g, tint.b, screen.light ? 0.3 : 0.6)
            Row {
                id: modeRow
                anchors.centerIn: parent
                spacing: 8
                MaterialIcon { anchors.verticalCenter: parent.verticalCenter; name: chat.isPublicMode ? "public" : "lock"; size: 20; color: modePill.tint }
                Text {
                    objectName: "chatModeLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: chat.isPublicMode ? "Public Mode" : "Private Mode"
                    color: modePill.tint
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
            }
            ZqPressArea {
                name: "Switch mode"
                anchors.fill: parent
                onClicked: chat.toggleMode()
            }
        }
        // Without the other avatar's picture: the inbox and the settings.
        Row {
            objectName: "chatBarActions"
            visible: !screen.showsOtherPicture
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 15
            ZqHoverable {
                accessibleName: "Chat history"
                objectName: "chatHistory"
                width: 36; height: 36; radius: 18
                action: () => Navigation.push("/messages")
                MaterialIcon { anchors.centerIn: parent; name: "history"; size: 25; color: screen.titleInk }
            }
            ZqHoverable {
                accessibleName: "Settings"
                objectName: "chatSettings"
                width: 36; height: 36; radius: 18
                action: () => Navigation.push("/settings")
                MaterialIcon { anchors.centerIn: parent; name: "settings"; size: 25; color: screen.subInk }
            }
        }
        Item {
            objectName: "chatOtherPicture"
            visible: screen.showsOtherPicture
            anchors.right: parent.right
            anchors.rightMargin: 15
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            readonly property color accent: AppThemeService.accentColor
            // A soft glow of the accent under the ring.
            Effects.RectangularGlow {
                anchors.fill: parent
                glowRadius: 8
                spread: 0.1
                cornerRadius: 20 + glowRadius
                color: Qt.rgba(parent.accent.r, parent.accent.g, parent.accent.b, 0.25)
            }
            AvatarCircle {
                anchors.fill: parent
                size: 40
                source: chat.otherAvatarImageUrl
            }
            Rectangle {
                anchors.fill: parent
                radius: 20
                color: "transparent"
                border.width: 2
                border.color: Qt.rgba(parent.accent.r, parent.accent.g, parent.accent.b, 0.7)
            }
            ZqPressArea {
                name: "Open the profile"
                anchors.fill: parent
                onClicked: chat.openOtherAvatarProfile()
            }
        }
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.bottom: composer.top
        width: parent.width

        Column {
            objectName: "chatLoading"
            visible: chat.isInitializing || chat.preparing
            anchors.centerIn: parent
            spacing: 14
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: chat.isInitializing ? "Loading conversation..." : "Preparing conversation..."
                color: screen.subInk
                font.pixelSize: 14
            }
        }

        // An empty conversation: who it is with, and that it starts here.
        Column {
            objectName: "chatStartPrompt"
            visible: chat.showsStartPrompt && !chat.preparing
            anchors.centerIn: parent
            spacing: 10
            AvatarCircle { anchors.horizontalCenter: parent.horizontalCenter; size: 80; source: chat.otherAvatarImageUrl }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: chat.otherAvatarShownName
                color: ChatPalette.ink(screen.light)
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "This is the very beginning of your conversation."
                color: ChatPalette.meta(screen.light)
                font.pixelSize: 13
            }
        }

        ListView {
            id: list
            objectName: "chatList"
            anchors.fill: parent
            anchors.leftMargin: Math.max(0, (parent.width - 820) / 2)
            anchors.rightMargin: anchors.leftMargin
            visible: !chat.isInitializing && !chat.showsStartPrompt
            verticalLayoutDirection: ListView.BottomToTop
            model: chat.messages
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // Drawn newest at the bottom: the top of the content is the oldest end.
            // Within 100 px of the oldest end, the next older page is asked for.
            onContentYChanged: if (count > 0 && contentY - originY < 100) chat.nearOldestEnd()
            NumberAnimation { id: toNewest; target: list; property: "contentY"; duration: 300; easing.type: Easing.OutQuad }
            // A scroll, or a tap on the list, takes the keyboard away from the composer: the list
            // itself is no control (its messages are still read).
            Accessible.ignored: true
            onMovementStarted: list.forceActiveFocus()
            TapHandler { onTapped: list.forceActiveFocus() }
            delegate: ChatMessageTile {
                width: ListView.view.width
                light: screen.light
                avatarMode: chat.isAvatarMode
                maxBubbleWidth: ListView.view.width * (chat.isAvatarMode ? 0.78 : 0.72)
                onReplyRequested: id => { chat.startReply(id); composer.focusField() }
                onAttachmentOpened: url => chat.openAttachment(url)
                onQuoteTapped: id => chat.jumpToMessage(id)
                onStartChatRequested: card => chat.startChatWithResult(card)
                onViewProfileRequested: card => chat.viewProfileOfResult(card)
            }
            // Below the newest message while the assistant chat's send runs.
            header: Item {
                width: ListView.view.width
                height: chat.showTypingIndicator ? 52 : 0
                visible: chat.showTypingIndicator
                Rectangle {
                    objectName: "chatTypingRow"
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: 64
                    height: 36
                    radius: 18
                    color: ChatPalette.theirs(screen.light)
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        Repeater {
                            model: 3
                            Rectangle {
                                required property int index
                                width: 8; height: 8; radius: 4
                                color: ChatPalette.meta(screen.light)
                                SequentialAnimation on opacity {
                                    running: chat.showTypingIndicator
                                    loops: Animation.Infinite
                                    PauseAnimation { duration: index * 160 }
                                    NumberAnimation { from: 0.3; to: 1; duration: 320 }
                                    NumberAnimation { from: 1; to: 0.3; duration: 320 }
                                    PauseAnimation { duration: (2 - index) * 160 }
                                }
                            }
                        }
                    }
                }
            }
            // The other avatar's card above the oldest message, and a spinner while older ones load.
            footer: Column {
                width: ListView.view.width
                topPadding: 12
                bottomPadding: 6
                BusyIndicator { visible: chat.isLoadingMore; running: visible; anchors.horizontalCenter: parent.horizontalCenter; width: 28; height: 28 }
                Rectangle {
                    objectName: "chatIntroCard"
                    visible: chat.isAvatarMode && chat.hasOtherAvatar
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width - 32, 420)
                    height: 72
                    radius: 16
                    color: ChatPalette.theirs(screen.light)
                    AvatarCircle { id: introPicture; x: 14; anchors.verticalCenter: parent.verticalCenter; size: 44; source: chat.otherAvatarImageUrl }
                    Column {
                        anchors.left: introPicture.right
                        anchors.leftMargin: 12
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        Text { width: parent.width; text: chat.otherAvatarShownName; font.pixelSize: 15; font.weight: Font.Bold; color: ChatPalette.ink(screen.light); elide: Text.ElideRight }
                        Text {
                            width: parent.width
                            visible: text !== ""
                            text: chat.otherAvatarDescription
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: ChatPalette.meta(screen.light)
                        }
                    }
                }
            }
        }
    }

    ChatInputArea {
        id: composer
        objectName: "chatComposer"
        // A conversation opens for writing: the keyboard waits in the field.
        Component.onCompleted: Qt.callLater(composer.focusField)
        anchors.bottom: parent.bottom
        width: parent.width
        light: screen.light
        isSending: chat.isSending
        hasReply: chat.hasReply
        replyTitle: chat.replyTitle
        replyPreview: chat.replyPreview
        isAvatarMode: chat.isAvatarMode
        isUploading: chat.isUploading
        staged: chat.staged
        dictation: chat.dictation
        onDraftChanged: (text, cursor) => chat.setDraft(text, cursor)
        onSendRequested: text => chat.send(text)
        onReplyCancelled: chat.cancelReply()
        onAttachRequested: chat.addAttachments()
        onStagedRemoved: index => chat.removeStaged(index)
    }

    // A send that did not go through puts the words back into the field.
    Connections {
        target: chat
        function onComposerRestored(text) { if (composer.text.trim() === "") composer.text = text }
        function onDraftDictated(text, cursor) { composer.takeDictated(text, cursor) }
    }
}
