import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects as GE
import Quarnhold

// The phone-layout journal screen: a top bar (menu, Journal/Feed switch, avatar), the two
// inner tabs, the bottom bar and the floating assistant. The Journal tab holds the composer
// card above the person's entries. Both bars step aside while the person scrolls on.
Item {
    id: journalScreen
    objectName: "journalView"

    // From the opener: 0 Journal, 1 Feed; undefined opens the tab saved last.
    property var initialTab: undefined
    property bool focusComposerOnOpen: false
    // The tour's step targets, read by the tour host.
    readonly property alias composerItem: composerBox
    readonly property alias sendButtonItem: sendButton
    readonly property alias entryList: entryArea
    readonly property alias view: viewState

    readonly property color ink: AppThemeService.textPrimary
    readonly property color muted: AppThemeService.textSecondary
    readonly property color purple: "#9C27B0"

    focus: true

    JournalAttachments {
        id: media
        onErrorToast: message => AppToasts.error(message)
    }
    JournalSubmitPath {
        id: submit
        screen: journalScreen
        onErrorToast: message => AppToasts.error(message)
    }
    JournalViewState {
        id: viewState
        initialTab: journalScreen.initialTab
        focusComposerOnOpen: journalScreen.focusComposerOnOpen
        attachments: media
        submitPath: submit
        onTabRequested: index => {
            pager.currentIndex = index
            viewState.tabSettled(index)
        }
        onFocusComposer: composer.forceActiveFocus()
        onUnfocusRequested: {
            composer.focus = false
            journalScreen.forceActiveFocus()
        }
        onHomeChanged: composer.syncFromHome()
        onComposerScrollToEnd: composerFlick.contentY = Math.max(0, composerFlick.contentHeight - composerFlick.height)
        onComposerRewritten: cursor => {
            composer.syncFromHome()
            composer.cursorPosition = Math.min(cursor, composer.length)
        }
    }

    JournalTourState {
        id: firstRun
        view: viewState
        entries: entryArea.entries
        onToast: message => AppToasts.error(message)
    }

    ThemedBackground {}

    // A tap on free space lets go of the keyboard: not a control.
    MouseArea {
        Accessible.ignored: true
        anchors.fill: parent
        onClicked: viewState.takeFocusAway()
    }

    Connections {
        target: AppThemeService
        function onPaletteChanged() { viewState.dependenciesChanged() }
    }
    Connections {
        target: Qt.application
        function onStateChanged() { if (Qt.application.state === Qt.ApplicationActive) viewState.dependenciesChanged() }
    }

    Column {
        id: frame
        anchors.fill: parent

        // --- Top bar ---
        Item {
            id: topBar
            objectName: "journalTopBar"
            width: parent.width
            height: viewState.topBarShown ? 56 : 0
            clip: true
            Behavior on height { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }

            Item {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                opacity: viewState.topBarShown ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 200 } }

                CommonTopMenuButton {
                    objectName: "journalMenuButton"
                    anchors.verticalCenter: parent.verticalCenter
                    onTapped: {
                        viewState.takeFocusAway()
                        drawer.open()
                    }
                }

                Rectangle {
                    objectName: "journalTabSwitch"
                    anchors.centerIn: parent
                    width: 200
                    height: 38
                    radius: 19
                    color: Qt.rgba(journalScreen.muted.r, journalScreen.muted.g, journalScreen.muted.b, 0.14)
                    Rectangle {
                        x: 3 + pager.visibleIndex * (parent.width - 6) / 2
                        y: 3
                        width: (parent.width - 6) / 2
                        height: parent.height - 6
                        radius: height / 2
                        color: AppThemeService.cardColorElevated
                        Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
                    }
                    Row {
                        anchors.fill: parent
                        anchors.margins: 3
                        Repeater {
                            model: ["Journal", "Feed"]
                            Item {
                                required property string modelData
                                required property int index
                                objectName: "journalTab_" + modelData
                                width: parent.width / 2
                                height: parent.height
                                Text {
                                    anchors.centerIn: parent
                                    text: parent.modelData
                                    font.family: "Urbanist"
                                    font.pixelSize: 15
                                    font.weight: pager.visibleIndex === parent.index ? Font.Bold : Font.Medium
                                    color: pager.visibleIndex === parent.index ? journalScreen.ink : journalScreen.muted
                                }
                                ZqPressArea {
                                    name: parent.modelData
                                    checkable: true
                                    checked: pager.visibleIndex === parent.index
                                    anchors.fill: parent
                                    onClicked: viewState.selectTab(parent.index)
                                }
                            }
                        }
                    }
                }

                // The current avatar in a purple ring; a tap opens the avatars.
                Rectangle {
                    id: avatarButton
                    objectName: "journalAvatarButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36
                    height: 36
                    radius: 18
                    color: Qt.rgba(journalScreen.muted.r, journalScreen.muted.g, journalScreen.muted.b, 0.14)
                    border.width: 2
                    border.color: journalScreen.purple
                    Image {
                        id: avatarImage
                        objectName: "journalAvatarImage"
                        anchors.fill: parent
                        anchors.margins: 2
                        visible: viewState.avatarUrl !== ""
                        source: viewState.avatarUrl
                        sourceSize.width: 144
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        opacity: status === Image.Ready ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 150 } }
                        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                        layer.effect: GE.OpacityMask {
                            maskSource: Rectangle { width: avatarImage.width; height: avatarImage.height; radius: width / 2 }
                        }
                    }
                    ZqSpinner {
                        anchors.centerIn: parent
                        visible: viewState.avatarUrl === "" && viewState.avatarLoading
                        width: 14
                        height: 14
                        color: journalScreen.purple
                    }
                    MaterialIcon {
                        anchors.centerIn: parent
                        visible: (viewState.avatarUrl === "" && !viewState.avatarLoading) || avatarImage.status === Image.Error
                        name: "person"
                        size: 20
                        color: journalScreen.muted
                    }
                    ZqPressArea {
                        name: "Avatars"
                        anchors.fill: parent
                        onClicked: viewState.openAvatars()
                    }
                }
            }
        }

        // --- The two inner tabs ---
        ListView {
            id: pager
            objectName: "journalPager"
            width: parent.width
            height: parent.height - topBar.height
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            highlightMoveDuration: 250
            preferredHighlightBegin: 0
            preferredHighlightEnd: width
            boundsBehavior: Flickable.StopAtBounds
            interactive: true
            clip: true
            currentIndex: viewState.currentTab
            readonly property int visibleIndex: currentIndex
            onMovementEnded: viewState.tabSettled(currentIndex)
            model: ObjectModel {
                // Journal
                Item {
                    id: journalTab
                    objectName: "journalJournalTab"
                    width: pager.width
                    height: pager.height

                    MouseArea {
                        // A tap on free space lets go of the keyboard: not a control.
                        Accessible.ignored: true
                        anchors.fill: parent
                        onClicked: viewState.takeFocusAway()
                    }

                    Column {
                        x: 16
                        width: parent.width - 32
                        height: parent.height
                        spacing: 12
                        topPadding: 8

                        GlassCard {
                            id: composerCard
                            objectName: "journalComposerCard"
                            width: parent.width
                            height: composerColumn.implicitHeight + 24
                            radius: 20

                            Column {
                                id: composerColumn
                                x: 12
                                y: 12
                                width: parent.width - 24
                                spacing: 10

                                // The attached video: thumbnail, play mark, remove.
                                Rectangle {
                                    objectName: "journalVideoStrip"
                                    visible: media.videoPath !== ""
                                    width: parent.width
                                    height: 120
                                    radius: 12
                                    color: "black"
                                    clip: true
                                    Image {
                                        anchors.fill: parent
                                        source: media.thumbnail
                                        fillMode: Image.PreserveAspectCrop
                                        visible: media.thumbnail !== ""
                                    }
                                    MaterialIcon { anchors.centerIn: parent; visible: media.thumbnail === ""; name: "videocam"; size: 32; color: "white" }
                                    ZqPressArea { name: "Preview the video"; anchors.fill: parent; onClicked: media.openVideoPreview(media.videoPath)
                                        // Inside the area: what lies outside it is clipped.
                                        ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
                                    }
                                    MaterialIcon { anchors.centerIn: parent; name: "play_circle_filled"; size: 44; color: Qt.rgba(1, 1, 1, 0.9) }
                                    RemoveButton { onTapped: media.removeVideo() }
                                }
                                // The attached picture, cropped to cover.
                                Rectangle {
                                    objectName: "journalImageStrip"
                                    visible: media.imagePath !== ""
                                    width: parent.width
                                    height: 120
                                    radius: 12
                                    color: "transparent"
                                    clip: true
                                    Image {
                                        anchors.fill: parent
                                        source: media.imageUrl
                                        fillMode: Image.PreserveAspectCrop
                                        asynchronous: true
                                    }
                                    RemoveButton { onTapped: media.removeImage() }
                                }

                                Row {
                                    width: parent.width
                                    spacing: 8
                                    Item {
                                        id: composerBox
                                        objectName: "journalComposer"
                                        width: parent.width - 2 * 44 - 16
                                        height: composerFlick.height
                                        anchors.bottom: parent.bottom

                                        Flickable {
                                            id: composerFlick
                                            width: parent.width
                                            readonly property real lineHeight: composer.font.pixelSize * 1.35
                                            height: Math.min(composer.implicitHeight, 8 * lineHeight + composer.topPadding + composer.bottomPadding)
                                            contentHeight: composer.implicitHeight
                                            clip: true
                                            boundsBehavior: Flickable.StopAtBounds

                                            TextArea.flickable: AppTextArea {
                                                id: composer
                                                objectName: "journalComposerField"
                                                placeholderText: "What's going on?"
                                                activeFocusOnPress: viewState.composerFocusable
                                                activeFocusOnTab: viewState.composerFocusable
                                                function syncFromHome() {
                                                    if (text !== viewState.composerText) {
                                                        const at = cursorPosition
                                                        text = viewState.composerText
                                                        cursorPosition = Math.min(at, length)
                                                    }
                                                }
                                                Component.onCompleted: text = viewState.composerText
                                                onTextChanged: if (text !== viewState.composerText) viewState.composerEdited(text, cursorPosition)
                                                onCursorPositionChanged: viewState.composerCursor(cursorPosition)
                                                onActiveFocusChanged: if (activeFocus && !viewState.composerFocusable) focus = false
                                            }
                                        }
                                        // Not focusable yet: a tap makes it so.
                                        ZqPressArea {
                                            name: "Write an entry"
                                            cursorShape: Qt.IBeamCursor
                                            anchors.fill: parent
                                            visible: !viewState.composerFocusable
                                            onClicked: journalScreen.composerTapped()
                                        }
                                    }
                                    RoundButton44 {
                                        objectName: "journalCameraButton"
                                        anchors.bottom: parent.bottom
                                        icon: "photo_camera"
                                        label: "Add a photo or video"
                                        tint: media.videoPath !== "" ? journalScreen.purple : journalScreen.ink
                                        onTapped: media.selectMedia()
                                    }
                                    RoundButton44 {
                                        id: sendButton
                                        objectName: "journalSendButton"
                                        anchors.bottom: parent.bottom
                                        readonly property string symbol: viewState.sendSymbol
                                        icon: symbol === "stop" ? "stop" : symbol === "send" ? "send" : "mic"
                                        label: symbol === "stop" ? "Stop" : symbol === "send" ? "Send" : "Record"
                                        tint: symbol === "stop" ? "#F44336" : journalScreen.ink
                                        fill: symbol === "stop" ? Qt.rgba(0.96, 0.26, 0.21, 0.15) : Qt.rgba(journalScreen.muted.r, journalScreen.muted.g, journalScreen.muted.b, 0.08)
                                        edge: symbol === "stop" ? Qt.rgba(0.96, 0.26, 0.21, 0.4) : Qt.rgba(0.61, 0.15, 0.69, 0.22)
                                        onTapped: journalScreen.sendTapped()
                                    }
                                }
                            }
                        }

                        Rectangle { width: parent.width; height: 1; color: AppThemeService.dividerColor }

                        JournalEntryList {
                            id: entryArea
                            width: parent.width
                            height: journalTab.height - composerCard.height - 8 - 12 * 2 - 1
                            onScrollStarted: viewState.takeFocusAway()
                            onUserScrolled: dy => viewState.userScrolled(dy)
                            onCardTapped: (id, tourStep) => journalScreen.cardTapped(id, tourStep)
                        }
                    }

                    // Dictation: a listening glow along the bottom; touches pass through.
                    Rectangle {
                        objectName: "journalDictationOverlay"
                        visible: viewState.recording
                        anchors.fill: parent
                        enabled: false
                        gradient: Gradient {
                            GradientStop { position: 0.0; color: "transparent" }
                            GradientStop { position: 0.7; color: Qt.rgba(0, 0, 0, 0.4) }
                            GradientStop { position: 1.0; color: "black" }
                        }
                        ZqSpinner {
                            anchors.horizontalCenter: parent.horizontalCenter
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 96
                            width: 48
                            height: 48
                            stroke: 3
                            color: "#F44336"
                        }
                    }
                }
                // Feed
                Item {
                    objectName: "journalFeedTab"
                    width: pager.width
                    height: pager.height
                    // The same feed tab as the desktop feed page, on the one feed controller.
                    JournalFeedView { anchors.fill: parent }
                }
            }
        }
    }

    // --- Bottom bar, assistant, side menu ---
    CommonBottomNavBar {
        objectName: "journalBottomBar"
        current: "journal"
        width: parent.width
        anchors.bottom: parent.bottom
        opacity: viewState.bottomBarOpacity
        enabled: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }

    FloatingAIAssistantButton {
        buttonOpacity: viewState.bottomBarOpacity
    }

    CommonTopMenuDrawer {
        id: drawer
        selected: "feed"
        onItemSelected: item => viewState.menuSelected(item)
    }

    // The first-run tour, over the whole journalScreen.
    JournalTourOverlay {
        id: tourHost
        tour: firstRun
        composerTarget: composerBox
        sendTarget: sendButton
        cardTarget: entryArea.firstCard
    }

    // The tour's overlay takes the taps of its highlighted control; otherwise these run.
    function composerTapped() { viewState.composerTapped() }
    function sendTapped() { viewState.sendTapped() }
    function cardTapped(id, tourStep) { entryArea.entries.openEntry(id, false) }
    readonly property alias tourState: firstRun

    component RemoveButton: Rectangle {
        signal tapped()
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        width: 28
        height: 28
        radius: 14
        color: Qt.rgba(0, 0, 0, 0.55)
        MaterialIcon { anchors.centerIn: parent; name: "close"; size: 18; color: "white" }
        ZqPressArea { name: "Remove"; anchors.fill: parent; onClicked: parent.tapped() }
    }

    component RoundButton44: Rectangle {
        id: round
        property string icon
        property string label
        property color tint: journalScreen.ink
        property color fill: Qt.rgba(journalScreen.muted.r, journalScreen.muted.g, journalScreen.muted.b, 0.08)
        property color edge: Qt.rgba(0.61, 0.15, 0.69, 0.22)
        signal tapped()
        width: 44
        height: 44
        radius: 22
        color: fill
        border.width: 1
        border.color: edge
        MaterialIcon { anchors.centerIn: parent; name: round.icon; size: 22; color: round.tint }
        ZqPressArea { name: round.label; anchors.fill: parent; onClicked: round.tapped() }
    }

    Component.onCompleted: {
        viewState.start()
        Qt.callLater(firstRun.afterFirstFrame)
    }
}
