import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Quarnhold

// The full player over the shell's content: the top bar with the stage tabs, the stage (cover,
// lyrics or video) and the transport block.
Item {
    id: screen
    objectName: "desktopNowPlayingScreen"
    readonly property bool fullScreen: NowPlayingController.fullScreen
    readonly property int tab: NowPlayingController.playerTab

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop {
                position: 0.0
                color: Qt.tint(ZqDtColors.contentBg, Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.13))
            }
            GradientStop { position: 0.55; color: ZqDtColors.contentBg }
            GradientStop { position: 1.0; color: Qt.tint(ZqDtColors.contentBg, Qt.rgba(0, 0, 0, 0.25)) }
        }
    }
    // Clicks, hover and the wheel stay here: the page under it shows no hover, tooltip or
    // scroll through the player.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    ColumnLayout {
        anchors.fill: parent
        visible: NowPlayingDisplay.hasTrack
        spacing: 0

        // Top bar. The tabs sit in the middle while there is room; in a narrow content area
        // (the rails open at the smallest window) the label gives way first, then the tabs
        // move off the middle rather than over their neighbours.
        Item {
            id: topBar
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            readonly property real centred: (width - tabs.width) / 2
            readonly property bool labelFits: centred >= 12 + collapse.width + 6 + nowLabel.implicitWidth + 12
            Row {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                ZqIconButton {
                    id: collapse
                    objectName: "fullPlayerCollapse"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "keyboard_arrow_down_rounded"; size: 30; iconSize: 22
                    tooltip: screen.fullScreen ? "Exit full screen  (Esc)" : "Collapse  (Esc)"
                    action: () => screen.fullScreen ? NowPlayingController.exitFullScreen()
                                                    : NowPlayingController.collapseFullPlayer()
                }
                Text {
                    id: nowLabel
                    objectName: "fullPlayerLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: topBar.labelFits
                    text: "NOW PLAYING"
                    font: ZqDtText.overline.font
                    color: ZqDtText.overline.color
                }
            }
            ZqSegmented {
                id: tabs
                objectName: "fullPlayerTabs"
                anchors.verticalCenter: parent.verticalCenter
                x: Math.max(12 + collapse.width + 8, Math.min(topBar.centred, rightButtons.x - width - 8))
                options: NowPlayingDisplay.tabOptions
                value: screen.tab
                onChanged: value => NowPlayingController.setPlayerTabIndex(value)
            }
            Row {
                id: rightButtons
                x: parent.width - 12 - width
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                ZqIconButton {
                    objectName: "fullPlayerQueue"
                    icon: "queue_music_rounded"; size: 30; iconSize: 18
                    tooltip: "Queue"
                    action: () => queueSheet.open = true
                }
                ZqIconButton {
                    objectName: "fullPlayerFullScreen"
                    icon: screen.fullScreen ? "fullscreen_exit_rounded" : "fullscreen_rounded"; size: 30; iconSize: 21
                    tooltip: screen.fullScreen ? "Exit full screen  (F11)" : "Full screen  (F11)"
                    accessibleName: "Full screen"
                    checkable: true
                    checked: screen.fullScreen
                    action: () => NowPlayingController.toggleFullScreen()
                }
            }
        }

        // Stage.
        Item {
            id: stage
            objectName: "fullPlayerStage"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: screen.fullScreen ? 16 : 8
            Layout.bottomMargin: screen.fullScreen ? 16 : 8

            // Cover.
            Item {
                objectName: "fullPlayerCover"
                anchors.fill: parent
                visible: screen.tab === 0
                readonly property real side: Math.max(0, Math.min(height, width, 720))
                Rectangle {
                    anchors.centerIn: parent
                    width: parent.side
                    height: parent.side
                    radius: 16
                    color: "transparent"
                    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                    layer.effect: DropShadow {
                        color: Qt.rgba(0, 0, 0, 0.55)
                        verticalOffset: 24
                        radius: 60
                        samples: 61
                        transparentBorder: true
                    }
                    TrackArtwork {
                        artworkUrl: NowPlayingDisplay.artworkUrl
                        size: parent.width
                        radius: 16
                    }
                }
            }

            // Lyrics.
            Item {
                objectName: "fullPlayerLyrics"
                anchors.fill: parent
                visible: screen.tab === 1
                RowLayout {
                    anchors.fill: parent
                    spacing: 40
                    TrackArtwork {
                        visible: stage.width >= 900
                        Layout.alignment: Qt.AlignVCenter
                        artworkUrl: NowPlayingDisplay.artworkUrl
                        size: 260
                        radius: 12
                    }
                    Loader {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        active: screen.tab === 1
                        sourceComponent: DesktopLyricsPanel {}
                    }
                }
            }

            // Video.
            ZqEmptyState {
                objectName: "fullPlayerNoVideo"
                anchors.centerIn: parent
                visible: screen.tab === 2 && NowPlayingDisplay.videoUrl === ""
                icon: "movie_rounded"
                title: "No video"
                subtitle: "This track has no music video yet."
            }
            Loader {
                anchors.fill: parent
                // Made once a song with a video is on: nothing is fetched until the tab shows.
                active: NowPlayingDisplay.videoUrl !== ""
                visible: screen.tab === 2
                sourceComponent: MusicVideoStage {
                    videoUrl: NowPlayingDisplay.videoUrl
                    active: screen.tab === 2
                }
            }
        }

        // Transport block.
        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            // Capped too: a long title's own width would otherwise widen the block to the edges.
            Layout.maximumWidth: Math.min(620, screen.width - 64)
            Layout.preferredWidth: Math.min(620, screen.width - 64)
            Layout.topMargin: 20
            Layout.bottomMargin: 32
            spacing: 0
            Text {
                objectName: "fullPlayerTitle"
                Layout.fillWidth: true
                text: NowPlayingDisplay.titleLine
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: ZqDtText.display.family
                font.weight: ZqDtText.display.weight
                font.pixelSize: 27
                lineHeight: 1.2
                color: ZqDtText.display.color
            }
            Text {
                objectName: "fullPlayerArtist"
                Layout.topMargin: 4
                Layout.fillWidth: true
                text: NowPlayingDisplay.artistLine
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                font.family: ZqDtText.body.family
                font.pixelSize: 14
                color: ZqDtColors.accent
            }
            Flow {
                objectName: "fullPlayerTags"
                Layout.topMargin: 10
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 620
                visible: NowPlayingDisplay.tagChips.length > 0
                spacing: 6
                Repeater {
                    model: NowPlayingDisplay.tagChips
                    delegate: ZqChip {
                        required property string modelData
                        label: modelData
                    }
                }
            }
            // Scrubber.
            ZqSeekBar {
                objectName: "fullPlayerSeek"
                Layout.topMargin: 20
                Layout.fillWidth: true
                value: NowPlayingDisplay.progress
                barHeight: 5
                activeBarHeight: 8
                interactive: NowPlayingDisplay.canSeek
                onChangeEnd: fraction => NowPlayingDisplay.seekFraction(fraction, NowPlayingDisplay.durationMs())
            }
            RowLayout {
                Layout.topMargin: 4
                Layout.fillWidth: true
                Text {
                    objectName: "fullPlayerPosition"
                    text: NowPlayingDisplay.positionText
                    font: ZqDtText.mono.font
                    color: ZqDtText.mono.color
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "fullPlayerDuration"
                    text: NowPlayingDisplay.durationText
                    font: ZqDtText.mono.font
                    color: ZqDtText.mono.color
                }
            }
            // Transport row; the volume goes under it when it does not fit beside it.
            Item {
                id: transport
                Layout.topMargin: 16
                Layout.fillWidth: true
                Layout.preferredHeight: volumeBeside ? 66 : 66 + 40
                readonly property bool volumeBeside: width - transportRow.width >= 2 * (volume.width + 8)
                Row {
                    id: transportRow
                    objectName: "fullPlayerTransport"
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: (66 - height) / 2
                    ZqIconButton {
                        objectName: "fullPlayerShuffle"
                        anchors.verticalCenter: parent.verticalCenter
                        icon: "shuffle_rounded"; size: 36; iconSize: 18
                        tooltip: "Shuffle"
                        active: NowPlayingDisplay.shuffle
                        checkable: true
                        checked: NowPlayingDisplay.shuffle
                        action: () => NowPlayingDisplay.toggleShuffle()
                    }
                    Item { width: 12; height: 1 }
                    ZqIconButton {
                        objectName: "fullPlayerPrevious"
                        anchors.verticalCenter: parent.verticalCenter
                        icon: "skip_previous_rounded"; size: 44; iconSize: 30
                        tooltip: "Previous"
                        action: () => NowPlayingDisplay.playPrevious()
                    }
                    Item { width: 16; height: 1 }
                    NowPlayingPlayButton {
                        objectName: "fullPlayerPlay"
                        anchors.verticalCenter: parent.verticalCenter
                        size: 64
                        iconSize: 36
                        spinnerStroke: 2.5
                    }
                    Item { width: 16; height: 1 }
                    ZqIconButton {
                        objectName: "fullPlayerNext"
                        anchors.verticalCenter: parent.verticalCenter
                        icon: "skip_next_rounded"; size: 44; iconSize: 30
                        tooltip: "Next"
                        action: () => NowPlayingDisplay.playNext()
                    }
                    Item { width: 12; height: 1 }
                    ZqIconButton {
                        objectName: "fullPlayerRepeat"
                        anchors.verticalCenter: parent.verticalCenter
                        icon: NowPlayingDisplay.repeatIcon; size: 36; iconSize: 18
                        tooltip: NowPlayingDisplay.repeatTooltip
                        // Named once; on or off is its state, and the mode a press picks is said.
                        accessibleName: "Repeat"
                        checkable: true
                        checked: NowPlayingDisplay.repeatActive
                        active: NowPlayingDisplay.repeatActive
                        action: () => NowPlayingDisplay.toggleRepeatMode()
                    }
                }
                NowPlayingVolume {
                    id: volume
                    objectName: "fullPlayerVolume"
                    x: transport.volumeBeside ? parent.width - width : (parent.width - width) / 2
                    y: transport.volumeBeside ? (66 - height) / 2 : 66 + (40 - height) / 2
                    buttonIconSize: 18
                    sliderWidth: 84
                }
            }
        }
    }

    // The queue sheet: a panel at the right over a dimmed screen; a click outside closes it.
    Item {
        id: queueSheet
        objectName: "fullPlayerQueueSheet"
        property bool open: false
        anchors.fill: parent
        visible: open
        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.5)
            // A tap beside the queue closes it; its own button does for the keyboard.
            MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: queueSheet.open = false }
        }
        Rectangle {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.margins: 16
            width: Math.min(380, parent.width - 32)
            radius: 12
            color: ZqDtColors.elevatedBg
            border.width: 1
            border.color: ZqDtColors.borderStrong
            MouseArea { anchors.fill: parent }
            Item {
                id: sheetHeader
                width: parent.width
                height: 48
                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: "QUEUE"
                    font: ZqDtText.overline.font
                    color: ZqDtText.overline.color
                }
                ZqIconButton {
                    objectName: "fullPlayerQueueClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "close_rounded"; size: 30; iconSize: 16
                    tooltip: "Close"
                    action: () => queueSheet.open = false
                }
            }
            ZqDivider { y: sheetHeader.height; x: 1; width: parent.width - 2 }
            Loader {
                x: 1
                y: sheetHeader.height + 1
                width: parent.width - 2
                height: parent.height - y - 1
                active: queueSheet.open
                sourceComponent: DesktopQueuePanel {}
            }
        }
    }
}
