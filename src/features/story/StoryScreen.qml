import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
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
    // The title bar names the story while it is open.
    readonly property string breadcrumb: story.title !== "" ? story.title : "Story"
    readonly property var c: story.controller

    StoryScreenState {
        id: story
        kind: screen.kind
        storyId: screen.storyId
        conversationId: screen.conversationId
        fresh: screen.fresh
    }
    Component.onCompleted: {
        story.start()
        // The story opens with the keyboard where the person answers, not left on what opened it.
        Qt.callLater(() => composer.field.forceActiveFocus(Qt.OtherFocusReason))
    }

    // ---- backdrop: the picture faintly, washed towards the page colour, and the slow field
    Item {
        id: backdrop
        objectName: "storyBackdrop"
        anchors.fill: parent
        Image {
            objectName: "storyBackdropPicture"
            anchors.fill: parent
            visible: story.picture !== "" && status === Image.Ready
            source: story.picture
            fillMode: Image.PreserveAspectCrop
            opacity: screen.light ? 0.22 : 0.38
            asynchronous: true
        }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(backdrop.bg.r, backdrop.bg.g, backdrop.bg.b, screen.light ? 0.55 : 0.35) }
                GradientStop { position: 0.55; color: Qt.rgba(backdrop.bg.r, backdrop.bg.g, backdrop.bg.b, screen.light ? 0.78 : 0.72) }
                GradientStop { position: 1; color: Qt.rgba(backdrop.bg.r, backdrop.bg.g, backdrop.bg.b, 0.96) }
            }
        }
        CosmicField {
            objectName: "storyCosmicField"
            anchors.fill: parent
            count: 18
        }
        readonly property color bg: AppThemeService.scaffoldBackground
    }

    // The character's round portrait or the scene's rounded square; tinted while it has none.
    // Inline components see no ids of this file, so the story's values come in as properties.
    component StoryAvatar: Rectangle {
        id: face
        required property real size
        required property bool round
        required property string picture
        // Without a picture (none drawn: no image model) the name's first letter stands in.
        property string initial: ""
        width: size
        height: size
        radius: round ? size / 2 : size * 0.24
        color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.25)
        clip: true
        Text {
            objectName: "storyAvatarInitial"
            anchors.centerIn: parent
            visible: portrait.status !== Image.Ready && face.initial !== ""
            text: face.initial
            color: AppThemeService.accentColor
            font.pixelSize: Math.round(face.size * 0.44)
            font.weight: Font.Bold
        }
        Image {
            id: portrait
            anchors.fill: parent
            source: face.picture
            visible: status === Image.Ready
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: Math.round(face.size * 3)
            asynchronous: true
            // The software renderer draws no layer effects: there the picture shows unmasked.
            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
            layer.effect: OpacityMask {
                maskSource: Rectangle { width: face.size; height: face.size; radius: face.radius }
            }
        }
    }

    // ---- top bar: transparent over the backdrop; the thread starts below it
    Item {
        id: bar
        z: 2
        width: parent.width
        height: 56
        ZqIconButton {
            id: back
            objectName: "storyBack"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            icon: "arrow_back"
            tooltip: "Back"
            action: () => Navigation.back()
        }
        Row {
            anchors.left: back.right
            anchors.leftMargin: 10
            anchors.right: settingsButton.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            visible: !story.notFound
            StoryAvatar { size: 34; round: story.isCharacter; picture: story.picture; initial: story.initial; anchors.verticalCenter: parent.verticalCenter }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 44
                Text {
                    objectName: "storyTitle"
                    width: parent.width
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: story.title
                    color: AppThemeService.textPrimary
                    font.pixelSize: 16
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "storyProvenance"
                    visible: story.provenance !== ""
                    width: parent.width
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: story.provenance
                    color: AppThemeService.textSecondary
                    font.pixelSize: 12
                }
            }
        }
        ZqIconButton {
            id: settingsButton
            objectName: "storySettingsButton"
            anchors.right: moreButton.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            visible: !story.notFound
            icon: "tune"
            tooltip: "Story settings"
            action: () => story.openSettings()
        }
        ZqIconButton {
            id: moreButton
            objectName: "storyMore"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: !story.notFound
            // Shut until the thread is known, so "post" always names one.
            readonly property bool usable: screen.c !== null && !screen.c.loading && screen.c.ready
            icon: "more_vert"
            tooltip: "More"
            accessibleName: "More for " + screen.breadcrumb
            opacity: usable ? 1 : 0.4
            action: usable ? () => moreMenu.open() : null
        }
        ZqMenu {
            id: moreMenu
            objectName: "storyMenu"
            name: "Story menu"
            x: parent.width - width - 12
            y: parent.height - 4
            width: 260
            background: Rectangle {
                radius: 10
                color: AppThemeService.cardColorElevated
                border.width: 1
                border.color: AppThemeService.cardBorderColor
            }
            ZqMenuItem {
                objectName: "storyMenuNew"
                implicitHeight: 48
                icon: "replay"
                label: story.isCharacter ? "New conversation" : "New playthrough"
                action: () => { moreMenu.close(); Navigation.replace(story.storyRoute(), { fresh: true }) }
            }
            ZqMenuItem {
                objectName: "storyMenuPost"
                implicitHeight: 48
                icon: "auto_awesome"
                label: "Make a post from this story"
                action: () => { moreMenu.close(); story.makePost() }
            }
            ZqMenuItem {
                objectName: "storyMenuThreads"
                implicitHeight: 48
                icon: "history"
                label: story.isCharacter ? "Past conversations" : "Past playthroughs"
                action: () => { moreMenu.close(); story.openThreads() }
            }
        }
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
        // Below the bar, not under it: the bar is see-through, so beats scrolled under it would
        // run through the back arrow and the title.
        anchors.top: bar.bottom
        anchors.bottom: notice.top
        width: Math.min(parent.width, 780)
        anchors.horizontalCenter: parent.horizontalCenter
        clip: true
        spacing: 12
        topMargin: 8
        bottomMargin: 8
        model: screen.c ? screen.c.rows : null
        onCountChanged: Qt.callLater(thread.keepNewest)
        // Within 400 of the oldest end the next page is asked for; the controller drops repeats.
        onContentYChanged: if (contentY - originY + topMargin < 400 && screen.c && screen.c.hasOlder) screen.c.olderPage()

        readonly property real newestY: Math.max(originY - topMargin, originY + contentHeight + bottomMargin - height)
        NumberAnimation { id: toNewestAnimation; target: thread; property: "contentY"; duration: 260; easing.type: Easing.OutCubic }
        function toNewest() {
            if (!thread.visible || thread.newestY - thread.contentY <= 0) return
            toNewestAnimation.stop()
            toNewestAnimation.from = thread.contentY
            toNewestAnimation.to = thread.newestY
            toNewestAnimation.start()
        }
        // Rows grew at the newest end: follow them, gliding on when a scroll is under way.
        function keepNewest() {
            if (toNewestAnimation.running) thread.toNewest()
            else thread.positionViewAtEnd()
        }

        header: Column {
            width: thread.width
            // The opening of the story once nothing older is left to read.
            Column {
                objectName: "storyIntro"
                visible: screen.c !== null && (!screen.c.hasOlder || screen.c.isEmpty)
                width: parent.width
                spacing: 10
                topPadding: 24
                bottomPadding: 16
                StoryAvatar { size: 76; round: story.isCharacter; picture: story.picture; initial: story.initial; anchors.horizontalCenter: parent.horizontalCenter }
                Text {
                    width: parent.width - 48
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: story.title
                    color: AppThemeService.textPrimary
                    font.pixelSize: 20
                    font.weight: Font.ExtraBold
                }
                Text {
                    id: introText
                    objectName: "storyIntroText"
                    property bool expanded: false
                    visible: story.introText !== ""
                    width: Math.min(parent.width - 48, 560)
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: expanded ? 100000 : 8
                    elide: Text.ElideRight
                    text: story.introText
                    color: AppThemeService.textSecondary
                    font.pixelSize: 14
                    lineHeight: 1.5
                    ZqPressArea { anchors.fill: parent; name: "The opening"; checkable: true; checked: introText.expanded; onClicked: introText.expanded = !introText.expanded }
                }
            }
            Item {
                width: parent.width
                height: screen.c && screen.c.loadingOlder ? 32 : 0
                BusyIndicator { anchors.centerIn: parent; running: parent.height > 0; width: 18; height: 18 }
            }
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
                initial: story.initial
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
                initial: story.initial
                writing: screen.c !== null && screen.c.liveText === ""
                html: screen.c ? story.proseHtml(screen.c.liveText, true, ChatPalette.ink(screen.light), AppThemeService.accentColor) : ""
                onHeightChanged: Qt.callLater(thread.keepNewest)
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
        // Said as it shows, the keyboard staying where it is: a story that stops is otherwise
        // heard as nothing at all. A turn can fail before the page first shows.
        readonly property string shownError: visible ? errorText.text : ""
        onShownErrorChanged: if (shownError !== "") Navigation.announcer.say(shownError)
        Component.onCompleted: if (shownError !== "") Navigation.announcer.say(shownError)
        anchors.bottom: moves.top
        anchors.bottomMargin: visible ? 8 : 0
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 24, 756)
        height: visible ? Math.max(errorText.implicitHeight + 20, 44) : 0
        radius: 12
        color: AppThemeService.cardColorElevated
        border.color: AppThemeService.cardBorderColor
        Text {
            id: errorText
            objectName: "storyErrorText"
            anchors.left: parent.left
            anchors.right: tryAgain.visible ? tryAgain.left : dismiss.left
            anchors.margins: 12
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.Wrap
            text: screen.c ? screen.c.error : ""
            color: AppThemeService.textPrimary
            font.pixelSize: 13
        }
        // The person's own failed line carries its own retry.
        Text {
            id: tryAgain
            objectName: "storyTryAgain"
            visible: screen.c !== null && !screen.c.lastLineFailed
            anchors.right: dismiss.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: "Try again"
            color: AppThemeService.accentColor
            opacity: screen.c !== null && screen.c.busy ? 0.45 : 1
            font.pixelSize: 13
            font.weight: Font.DemiBold
            ZqPressArea {
                name: "Try again"
                anchors.fill: parent
                anchors.margins: -6
                enabled: screen.c !== null && !screen.c.busy
                onClicked: screen.c.tryAgain()
            }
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
        onPick: (index) => { thread.toNewest(); screen.c.chooseMove(index) }
        onEdit: (text) => composer.takeText(text)
        onUnfold: { thread.toNewest(); screen.c.unfold() }
    }

    // ---- composer
    StoryComposer {
        id: composer
        visible: !story.notFound
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 24, 756)
        story: story
        enabled_: screen.c !== null && screen.c.canAct
        hint: story.hint
        onSending: thread.toNewest()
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

    // ---- past threads, over the top bar as well
    Rectangle {
        z: 3
        anchors.fill: parent
        visible: story.threadsOpen
        color: Qt.rgba(0, 0, 0, 0.45)
        // A tap beside the threads closes them: not a control.
        MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: story.closeThreads() }
    }
    // A dialog for the keyboard: it comes in on the first thread, Tab goes round its threads,
    // Escape closes it and the keyboard goes back to the story's menu button.
    ZqTabRound {
        id: threadsSheet
        objectName: "storyThreadsSheet"
        z: 3
        visible: story.threadsOpen
        keepsKeyboard: story.threadsOpen
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 560)
        height: Math.min(threadsColumn.implicitHeight + 40, parent.height * 0.7)
        Accessible.role: Accessible.Dialog
        Accessible.name: story.threadsHeading
        Keys.onEscapePressed: story.closeThreads()
        onVisibleChanged: {
            if (visible) Qt.callLater(() => { if (threadsSheet.visible) threadsSheet.moveKeyboard(threadsSheet, true) })
            else if (moreButton.visible && threadsSheet.holds(threadsSheet.Window.activeFocusItem, threadsSheet))
                moreButton.forceActiveFocus(Qt.OtherFocusReason)
        }
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: AppThemeService.sheetBackground
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: AppThemeService.sheetBackground }
        // Taps on the sheet never reach the scrim: not a control.
        MouseArea { Accessible.ignored: true; anchors.fill: parent }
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
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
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
                        ZqPressArea {
                            name: modelData.title
                            id: rowMouse
                            anchors.fill: parent
                            hoverEnabled: true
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

    // Over the top bar too: nothing behind its scrim takes a press.
    StorySettingsSheet {
        objectName: "storySettingsSheet"
        z: 3
        anchors.fill: parent
        visible: story.settingsOpen
        story: story
        opener: settingsButton
        behind: [bar]
    }
}
