import QtQuick
import QtQuick.Layouts
import Quarnhold

// The player bar along the bottom of the normal window: what plays, the transport with its
// time row, and the lyrics, queue, volume and pill controls. A click on an empty part opens or
// closes the full player.
Rectangle {
    id: bar
    objectName: "desktopNowPlayingBar"
    implicitHeight: NowPlayingDisplay.hasTrack ? 76 : 0
    height: implicitHeight
    color: ZqDtColors.railBg
    clip: true

    // The three sections share the width 4 : 5 : 4. Where the right one cannot hold its
    // controls the volume slider goes (its mute button stays); under that, the transport and
    // the controls keep their own width and the song's name gives way, so nothing overlaps.
    readonly property real sectionsWidth: Math.max(0, width - 32 - 24)
    readonly property real controlsMargin: 12
    readonly property bool compact: sectionsWidth * 4 / 13 < 4 * 30 + 3 * 4 + 4 + 76 + controlsMargin
    readonly property real transportWidth: Math.max(sectionsWidth * 5 / 13, transportRow.implicitWidth)
    readonly property real controlsWidth: Math.max(sectionsWidth * 4 / 13, controlsRow.implicitWidth + controlsMargin)
    readonly property real identityWidth: Math.max(0, sectionsWidth - transportWidth - controlsWidth)

    ZqPressArea {
        name: "Open the player"
        objectName: "nowPlayingBarArea"
        anchors.fill: parent
        onClicked: NowPlayingController.toggleFullPlayer()
    }

    Rectangle { width: parent.width; height: 1; color: ZqDtColors.border }

    RowLayout {
        visible: NowPlayingDisplay.hasTrack
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12

        // What plays.
        Item {
            Layout.preferredWidth: bar.identityWidth
            Layout.fillHeight: true
            clip: true
            ZqHoverable {
                id: identity
                objectName: "nowPlayingIdentity"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(parent.width, identityRow.implicitWidth + 12)
                height: 56
                radius: 8
                tooltip: NowPlayingController.fullPlayerOpen ? "Collapse player" : "Open full player"
                accessibleName: "Full player"
                checkable: true
                checked: NowPlayingController.fullPlayerOpen
                action: () => NowPlayingController.toggleFullPlayer()
                RowLayout {
                    id: identityRow
                    x: 6
                    width: identity.width - 12
                    height: identity.height
                    spacing: 12
                    Item {
                        Layout.preferredWidth: 44
                        Layout.preferredHeight: 44
                        // The arrow hints over the picture itself, not the whole group.
                        HoverHandler { id: artworkHover }
                        TrackArtwork {
                            artworkUrl: NowPlayingDisplay.artworkUrl
                            size: 44
                            radius: 6
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 6
                            color: Qt.rgba(0, 0, 0, 0.45)
                            objectName: "nowPlayingArtworkHint"
                            opacity: artworkHover.hovered ? 1 : 0
                            Behavior on opacity { NumberAnimation { duration: 110 } }
                            ZqGlyph {
                                anchors.centerIn: parent
                                name: NowPlayingController.fullPlayerOpen ? "keyboard_arrow_down_rounded" : "keyboard_arrow_up_rounded"
                                size: 22
                                color: "white"
                            }
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            objectName: "nowPlayingBarTitle"
                            Layout.fillWidth: true
                            text: NowPlayingDisplay.titleLine
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: ZqDtText.bodyStrong.font
                            color: ZqDtText.bodyStrong.color
                        }
                        Text {
                            objectName: "nowPlayingBarArtist"
                            Layout.fillWidth: true
                            text: NowPlayingDisplay.artistLine
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: ZqDtText.caption.font
                            color: ZqDtText.caption.color
                        }
                    }
                }
            }
        }

        // The transport and the time row.
        ColumnLayout {
            Layout.preferredWidth: bar.transportWidth
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            Row {
                id: transportRow
                Layout.alignment: Qt.AlignHCenter
                spacing: 6
                ZqIconButton {
                    objectName: "nowPlayingShuffle"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "shuffle_rounded"; size: 30; iconSize: 15
                    tooltip: "Shuffle"
                    active: NowPlayingDisplay.shuffle
                    checkable: true
                    checked: NowPlayingDisplay.shuffle
                    action: () => NowPlayingDisplay.toggleShuffle()
                }
                ZqIconButton {
                    objectName: "nowPlayingPrevious"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "skip_previous_rounded"; size: 30; iconSize: 20
                    tooltip: "Previous"
                    action: () => NowPlayingDisplay.playPrevious()
                }
                NowPlayingPlayButton {
                    objectName: "nowPlayingBarPlay"
                    anchors.verticalCenter: parent.verticalCenter
                    size: 34
                    iconSize: 21
                }
                ZqIconButton {
                    objectName: "nowPlayingNext"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "skip_next_rounded"; size: 30; iconSize: 20
                    tooltip: "Next"
                    action: () => NowPlayingDisplay.playNext()
                }
                ZqIconButton {
                    objectName: "nowPlayingRepeat"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: NowPlayingDisplay.repeatIcon; size: 30; iconSize: 15
                    tooltip: NowPlayingDisplay.repeatTooltip
                    // Named once; on or off is its state, and the mode a press picks is said.
                    accessibleName: "Repeat"
                    checkable: true
                    checked: NowPlayingDisplay.repeatActive
                    active: NowPlayingDisplay.repeatActive
                    action: () => NowPlayingDisplay.toggleRepeatMode()
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    objectName: "nowPlayingBarPosition"
                    Layout.preferredWidth: 38
                    horizontalAlignment: Text.AlignRight
                    text: NowPlayingDisplay.positionText
                    font: ZqDtText.mono.font
                    color: ZqDtText.mono.color
                }
                ZqSeekBar {
                    id: seek
                    objectName: "nowPlayingBarSeek"
                    Layout.fillWidth: true
                    value: NowPlayingDisplay.progress
                    barHeight: 4
                    activeBarHeight: 6
                    interactive: NowPlayingDisplay.canSeek
                    onChangeEnd: fraction => NowPlayingDisplay.seekFraction(fraction, NowPlayingDisplay.durationMs())
                }
                Text {
                    objectName: "nowPlayingBarDuration"
                    Layout.preferredWidth: 38
                    text: NowPlayingDisplay.durationText
                    font: ZqDtText.mono.font
                    color: ZqDtText.mono.color
                }
            }
        }

        // Lyrics, queue, volume and the pill.
        Item {
            Layout.preferredWidth: bar.controlsWidth
            Layout.fillHeight: true
            Row {
                id: controlsRow
                objectName: "nowPlayingControls"
                anchors.right: parent.right
                // Clear of the close button in the corner.
                anchors.rightMargin: bar.controlsMargin
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                ZqIconButton {
                    objectName: "nowPlayingLyrics"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "lyrics_rounded"; size: 30; iconSize: 16
                    tooltip: "Lyrics"
                    active: NowPlayingController.lyricsPanelOpen
                    action: () => NowPlayingController.toggleLyricsPanel()
                }
                ZqIconButton {
                    objectName: "nowPlayingQueue"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "queue_music_rounded"; size: 30; iconSize: 17
                    tooltip: "Queue"
                    active: NowPlayingController.queuePanelOpen
                    action: () => NowPlayingController.toggleQueuePanel()
                }
                NowPlayingVolume {
                    anchors.verticalCenter: parent.verticalCenter
                    buttonIconSize: 17
                    sliderWidth: 76
                    showsSlider: !bar.compact
                }
                ZqIconButton {
                    objectName: "nowPlayingToPill"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "picture_in_picture_alt_rounded"; size: 30; iconSize: 16
                    tooltip: "Collapse to floating player"
                    action: () => NowPlayingController.collapseToPill()
                }
            }
        }
    }

    ZqIconButton {
        objectName: "nowPlayingBarClose"
        visible: NowPlayingDisplay.hasTrack
        anchors.top: parent.top
        anchors.topMargin: 2
        anchors.right: parent.right
        anchors.rightMargin: 4
        icon: "close_rounded"; size: 22; iconSize: 14
        danger: true
        tooltip: "Stop and close the player"
        action: () => NowPlayingController.closeDockedPlayer()
    }
}
