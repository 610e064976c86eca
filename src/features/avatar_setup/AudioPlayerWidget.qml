import QtQuick
import QtQuick.Controls
import QtMultimedia
import Quarnhold

// Plays one stored recording: a seek bar with the elapsed and total time, 10-second jumps back
// and forward, play/pause and a speed menu. At the end it goes back to the start and waits.
Item {
    id: root
    objectName: "audioPlayerWidget"

    required property string audioUrl

    implicitWidth: 320
    implicitHeight: playerState.loading ? 48 : panel.height

    AudioPlayerWidgetState {
        id: playerState
        Component.onCompleted: audioUrl = root.audioUrl
    }

    MediaPlayer {
        id: player
        source: playerState.source
        playbackRate: playerState.speed
        audioOutput: AudioOutput {}
        onMediaStatusChanged: {
            if (mediaStatus === MediaPlayer.EndOfMedia) {
                player.pause()
                player.position = 0
            }
        }
    }

    Rectangle {
        objectName: "audioPlayerLoading"
        visible: playerState.loading
        anchors.centerIn: parent
        width: 24; height: 24; radius: 12
        color: "transparent"
        border.width: 3
        border.color: AppThemeService.accentColor
        RotationAnimator on rotation { from: 0; to: 360; duration: 900; loops: Animation.Infinite; running: playerState.loading }
        Rectangle { width: 8; height: 8; radius: 4; color: AppThemeService.dividerColor; x: 8; y: -2 }
    }

    Rectangle {
        id: panel
        objectName: "audioPlayerPanel"
        visible: !playerState.loading
        width: parent.width
        height: 150
        radius: 14
        color: AppThemeService.dividerColor

        component JumpButton: Rectangle {
            id: jump
            property string icon
            signal pressed()
            width: 44; height: 44; radius: 10
            color: Qt.rgba(AppThemeService.textPrimary.r, AppThemeService.textPrimary.g, AppThemeService.textPrimary.b, 0.08)
            MaterialIcon { anchors.centerIn: parent; name: jump.icon; size: 24; color: AppThemeService.textPrimary }
            ZqPressArea {
                name: jump.icon === "replay_10" ? "Back 10 seconds" : "Forward 10 seconds"
                anchors.fill: parent
                onClicked: jump.pressed()
            }
        }

        Column {
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 2
            ZqSeekBar {
                objectName: "audioPlayerSeek"
                width: parent.width
                value: player.duration > 0 ? Math.min(1, player.position / player.duration) : 0
                onChanged: fraction => player.position = Math.round(fraction * player.duration)
            }
            Item {
                width: parent.width
                height: elapsed.implicitHeight
                Text {
                    id: elapsed
                    objectName: "audioPlayerElapsed"
                    text: playerState.timeText(player.position)
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: AppThemeService.textSecondary
                }
                Text {
                    objectName: "audioPlayerTotal"
                    anchors.right: parent.right
                    text: playerState.timeText(player.duration)
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: AppThemeService.textSecondary
                }
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 14
            spacing: 28
            JumpButton {
                objectName: "audioPlayerBack"
                anchors.verticalCenter: parent.verticalCenter
                icon: "replay_10"
                onPressed: player.position = playerState.jumpTarget(player.position, -10000, player.duration)
            }
            Rectangle {
                id: playButton
                objectName: "audioPlayerPlay"
                // 1 shows the pause shape, 0 the play shape; the change is eased, not cut.
                property real pauseShown: player.playbackState === MediaPlayer.PlayingState ? 1 : 0
                Behavior on pauseShown { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                width: 64; height: 64; radius: 32
                gradient: Gradient {
                    GradientStop { position: 0; color: "#4FACFE" }
                    GradientStop { position: 1; color: "#2F6FE4" }
                }
                // Unknown until the item has a window: no shaders before then (the software
                // renderer has none at all).
                layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software && GraphicsInfo.api !== GraphicsInfo.Unknown
                layer.effect: ShadowEffect { verticalOffset: 4; blur: 14; color: Qt.rgba(0.31, 0.67, 1.0, 0.35) }
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "play_arrow"
                    size: 32
                    color: "white"
                    opacity: 1 - playButton.pauseShown
                    scale: 1 - 0.4 * playButton.pauseShown
                }
                MaterialIcon {
                    anchors.centerIn: parent
                    name: "pause"
                    size: 32
                    color: "white"
                    opacity: playButton.pauseShown
                    scale: 0.6 + 0.4 * playButton.pauseShown
                }
                ZqPressArea {
                    name: "Play"
                    checkable: true
                    checked: player.playbackState === MediaPlayer.PlayingState
                    anchors.fill: parent
                    onClicked: player.playbackState === MediaPlayer.PlayingState ? player.pause() : player.play()
                }
            }
            JumpButton {
                objectName: "audioPlayerForward"
                anchors.verticalCenter: parent.verticalCenter
                icon: "forward_10"
                onPressed: player.position = playerState.jumpTarget(player.position, 10000, player.duration)
            }
            Rectangle {
                objectName: "audioPlayerSpeed"
                anchors.verticalCenter: parent.verticalCenter
                width: 64; height: 40; radius: 10
                color: Qt.rgba(AppThemeService.textPrimary.r, AppThemeService.textPrimary.g, AppThemeService.textPrimary.b, 0.08)
                Row {
                    anchors.centerIn: parent
                    spacing: 2
                    MaterialIcon { name: "speed"; size: 18; color: AppThemeService.textPrimary; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: playerState.speed.toFixed(1) + "x"; font.pixelSize: 12; color: AppThemeService.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                }
                ZqPressArea { name: "Speed " + playerState.speed.toFixed(1) + "x"; anchors.fill: parent; onClicked: speedMenu.open() }
                ZqMenu {
                    id: speedMenu
                    objectName: "audioPlayerSpeedMenu"
                    name: "Playback speed"
                    y: parent.height + 4
                    width: 120
                    padding: 0
                    background: Rectangle { radius: 12; color: "#1A237E" }
                    Repeater {
                        model: playerState.speeds
                        delegate: ZqHoverable {
                            id: speedEntry
                            required property var modelData
                            readonly property bool current: modelData.value === playerState.speed
                            accessibleName: modelData.label
                            accessibleRole: Accessible.MenuItem
                            checkable: true
                            checked: current
                            width: 120
                            height: 48
                            radius: 12
                            action: () => {
                                playerState.speed = speedEntry.modelData.value
                                speedMenu.close()
                            }
                            Text {
                                anchors.centerIn: parent
                                text: speedEntry.modelData.label
                                font.pixelSize: 14
                                font.bold: speedEntry.current
                                color: speedEntry.current ? "#90CAF9" : AppThemeService.textSecondary
                            }
                        }
                    }
                }
            }
        }
    }
}
