import QtQuick
import QtQuick.Layouts
import Quarnhold

// The frame around the routed pages. Three arrangements: normal (title bar, rail, content
// with its layers, context rail, now-playing bar), hidden chrome (player full screen or an
// immersive page: content and layers only) and dock (dock header, content, dock player).
// Chrome is drawn only while the workspace is the root page (a signed-in person); the sign-in
// and onboarding pages fill the window on their own.
Rectangle {
    id: shell
    objectName: "desktopShell"

    default property alias content: pane.data

    // The first control of the page in the pane that the keyboard reaches from `from`.
    function focusPageAfter(from) {
        if (!from || !from.activeFocus) return
        const inPane = (item) => {
            for (let at = item; at; at = at.parent)
                if (at === pane) return true
            return false
        }
        for (let at = from.nextItemInFocusChain(true); at && at !== from; at = at.nextItemInFocusChain(true))
            if (inPane(at) && at.visible) return at.forceActiveFocus(Qt.TabFocusReason)
    }
    // Whether the frame draws its chrome; the root view binds it to the page stack.
    property bool framed: true

    readonly property string arrangement: DesktopShellController.arrangement(DesktopWindowService.mode,
        NowPlayingController.fullScreen, DesktopShellController.immersive)
    readonly property bool dock: arrangement === "dock"
    readonly property bool hiddenChrome: arrangement === "hiddenChrome"
    readonly property bool sideRails: framed && arrangement === "normal"

    // Whether the frame paints its backgrounds. Unframed, the pages fill the window on their own;
    // the root view leaves them out under the splash, so the first frames draw nothing of the
    // frame and the splash fades in over the window's own colour.
    property bool backdrop: framed
    color: backdrop && !bareFirstFrame ? ZqDtColors.windowBg : "transparent"
    // A signed-in person's first frame is the window in its colours alone, as the sign-in
    // page's is: the window clears to them, and the frame draws nothing until its chrome.
    readonly property bool bareFirstFrame: framed && arrangement === "normal" && DesktopFirstFrames.chromeWaits
    Binding {
        target: shell.Window.window
        property: "color"
        value: ZqDtColors.windowBg
        when: shell.bareFirstFrame
        restoreMode: Binding.RestoreBindingOrValue
    }

    // The chrome is made the first time it shows, then kept: the intro pages never pay for it,
    // and what holds its parts keeps them across a sign-out. Its parts are named by address, so
    // even their types are read only then. At start-up it comes right after the window's first
    // frame, which shows the window's colours alone.
    readonly property bool chromeWanted: framed && !DesktopFirstFrames.chromeWaits
    property bool chromeMade: false
    property bool dockMade: false
    onChromeWantedChanged: if (chromeWanted) chromeMade = true
    onDockChanged: if (dock) dockMade = true

    // The mouse's back and forward buttons, wherever the pointer is: nothing above takes them.
    TapHandler {
        objectName: "mouseBackButton"
        enabled: shell.framed
        acceptedButtons: Qt.BackButton
        onTapped: DesktopShellController.goBack()
    }
    TapHandler {
        objectName: "mouseForwardButton"
        enabled: shell.framed
        acceptedButtons: Qt.ForwardButton
        onTapped: DesktopShellController.goForward()
    }

    // The width flags follow every resize, a frame later.
    onWidthChanged: widthTick.restart()
    Timer {
        id: widthTick
        interval: 0
        onTriggered: DesktopShellController.onWindowWidth(shell.width)
    }
    Component.onCompleted: {
        chromeMade = chromeWanted
        dockMade = dock
        DesktopShellController.onWindowWidth(shell.width)
    }

    Loader {
        active: shell.chromeMade
        enabled: shell.framed
        source: "qrc:/Quarnhold/shell/DesktopShortcutMap.qml"
    }
    DesktopWindowChords {}

    // The player's queue and lyrics panels live in the context rail.
    readonly property int musicRailPanel: NowPlayingController.queuePanelOpen ? 1 : NowPlayingController.lyricsPanelOpen ? 2 : 0
    onMusicRailPanelChanged: {
        if (musicRailPanel === 1) DesktopShellController.showContextRail("Queue", queueRailPanel)
        else if (musicRailPanel === 2) DesktopShellController.showContextRail("Lyrics", lyricsRailPanel)
        else if (DesktopShellController.contextRailChild === queueRailPanel
                 || DesktopShellController.contextRailChild === lyricsRailPanel) DesktopShellController.hideContextRail()
    }
    // Layers and panels not shown at start are named by address, so their views (and the
    // media modules under them) are read only when first opened.
    Component { id: queueRailPanel; Loader { source: "qrc:/Quarnhold/kit/player/DesktopQueuePanel.qml" } }
    Component { id: lyricsRailPanel; Loader { source: "qrc:/Quarnhold/kit/player/DesktopLyricsPanel.qml" } }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            Layout.fillWidth: true
            active: shell.dockMade
            visible: shell.dock
            source: "qrc:/Quarnhold/shell/ZqDockHeader.qml"
        }

        Loader {
            id: titleBar
            Layout.fillWidth: true
            active: shell.chromeMade
            visible: shell.framed && shell.arrangement === "normal"
            source: "qrc:/Quarnhold/shell/DesktopTitleBar.qml"
            Connections {
                target: titleBar.item
                function onSearch() { ZqCommandPalette.show() }
            }
        }

        RemoteSessionBanner {
            id: remoteSessionBanner
            Layout.fillWidth: true
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Loader {
                id: navRail
                Layout.fillHeight: true
                // The rail animates its own width.
                Layout.preferredWidth: item ? item.shownWidth : 0
                active: shell.chromeMade
                visible: shell.sideRails
                source: "qrc:/Quarnhold/shell/DesktopNavRail.qml"
                // Return on a destination puts the keyboard on its page's first control, not
                // twenty Tabs away past the rest of the rail. Once the page has been made.
                Connections {
                    target: navRail.item
                    function onPageChosenByKeyboard(from) { Qt.callLater(shell.focusPageAfter, from) }
                }
            }

            Rectangle {
                id: contentArea
                objectName: "shellContent"
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: shell.backdrop && !shell.bareFirstFrame ? ZqDtColors.contentBg : "transparent"
                clip: true

                Item {
                    id: pane
                    objectName: "shellPane"
                    anchors.fill: parent
                }

                // Bottom to top: full player, palette, music studio. None of them in the dock.
                Loader {
                    id: fullPlayerLayer
                    objectName: "fullPlayerLayer"
                    anchors.fill: parent
                    active: shell.framed && !shell.dock && NowPlayingController.fullPlayerOpen
                    source: "qrc:/Quarnhold/kit/player/DesktopNowPlayingScreen.qml"
                    onLoaded: enter.restart()
                    ParallelAnimation {
                        id: enter
                        NumberAnimation { target: fullPlayerLayer.item; property: "opacity"; from: 0; to: 1; duration: 160; easing.type: Easing.OutCubic }
                        NumberAnimation { target: fullPlayerLayer.item; property: "y"; from: fullPlayerLayer.height * 0.04; to: 0; duration: 160; easing.type: Easing.OutCubic }
                    }
                }

                Loader {
                    objectName: "paletteLayer"
                    anchors.fill: parent
                    active: shell.framed && !shell.dock && ZqCommandPalette.isOpen
                    source: "qrc:/Quarnhold/shell/CommandPalettePanel.qml"
                }

                Loader {
                    objectName: "musicStudioLayer"
                    anchors.fill: parent
                    active: shell.framed && !shell.dock && MusicStudioPopup.isOpen
                    source: "qrc:/Quarnhold/shell/workspace/music/MusicStudioPanel.qml"
                }

                // Too narrow for the rail beside the page: its panel lies over the page's edge.
                Loader {
                    objectName: "floatingRailLayer"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    width: item ? item.shownWidth : 0
                    active: shell.chromeMade && shell.sideRails && DesktopShellController.contextRailPlacement === "floating"
                    source: "qrc:/Quarnhold/shell/ShellContextRail.qml"
                    onLoaded: item.floating = true
                }
            }

            Loader {
                Layout.fillHeight: true
                // The rail animates its own width.
                Layout.preferredWidth: item ? item.shownWidth : 0
                active: shell.chromeMade
                visible: shell.sideRails
                source: "qrc:/Quarnhold/shell/ShellContextRail.qml"
            }
        }

        // Made once there is a song: one playing, or the last one, restored paused at start-up.
        Loader {
            readonly property bool wanted: shell.framed && DesktopShellController.showsNowPlayingBar(shell.arrangement,
                NowPlayingController.hasCurrentTrack, NowPlayingController.fullPlayerOpen)
            Layout.fillWidth: true
            active: false
            visible: wanted
            onWantedChanged: if (wanted) active = true
            Component.onCompleted: if (wanted) active = true
            source: "qrc:/Quarnhold/kit/player/DesktopNowPlayingBar.qml"
        }

        Loader {
            Layout.fillWidth: true
            Layout.preferredHeight: shell.dock && item ? item.implicitHeight : 0
            active: shell.dockMade
            visible: shell.dock && item !== null && item.implicitHeight > 0
            source: "qrc:/Quarnhold/kit/player/ZqDockNowPlaying.qml"
        }
    }

    // Another computer's screen, over everything below the banner while it is open: the banner
    // still says when this computer is shared.
    CloudScreenOverlay {
        anchors.fill: parent
        anchors.topMargin: remoteSessionBanner.visible ? remoteSessionBanner.y + remoteSessionBanner.height : 0
    }
}
