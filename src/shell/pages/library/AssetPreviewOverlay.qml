import QtQuick
import QtMultimedia
import Quarnhold

// The asset over the whole page: the picture, the clip or the sound; arrows step through the
// loaded results, Escape closes.
Rectangle {
    id: overlay
    objectName: "libraryPreview"
    required property MediaLibraryScreenState page
    readonly property var p: page.previewState
    visible: p.open ?? false
    color: "#E6000000"
    focus: visible
    onVisibleChanged: if (visible) forceActiveFocus()
    Keys.onPressed: (event) => {
        if (event.isAutoRepeat) return
        if (event.key === Qt.Key_Escape) { page.closePreview(); event.accepted = true }
        else if (event.key === Qt.Key_Right) { page.stepPreview(1); event.accepted = true }
        else if (event.key === Qt.Key_Left) { page.stepPreview(-1); event.accepted = true }
        else if (event.key === Qt.Key_Space) { overlay.togglePlay(); event.accepted = true }
    }
    function togglePlay() {
        if (overlay.p.stage !== "video" && overlay.p.stage !== "audio") return
        if (player.playbackState === MediaPlayer.PlayingState) player.pause()
        else player.play()
    }
    // The backdrop closes the overlay; the stage below takes its own clicks.
    // A tap beside the stage closes the preview; Escape does for the keyboard.
    MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: overlay.page.closePreview() }

    Column {
        x: 24
        y: 14
        width: parent.width - 360
        spacing: 2
        Text {
            width: parent.width
            text: overlay.p.name ?? ""
            elide: Text.ElideRight
            font: ZqDtText.title.font
            color: "white"
        }
        Text {
            objectName: "previewFacts"
            width: parent.width
            visible: text !== ""
            text: overlay.p.facts ?? ""
            elide: Text.ElideRight
            font.family: ZqDtText.caption.family
            font.pixelSize: ZqDtText.caption.size
            color: Qt.rgba(1, 1, 1, 0.7)
        }
    }

    Text {
        objectName: "previewHint"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        text: "Esc close   ←/→ move   Space play"
        font.family: ZqDtText.caption.family
        font.pixelSize: ZqDtText.caption.size
        color: Qt.rgba(1, 1, 1, 0.55)
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 60
        y: 12
        spacing: 8
        ZqGhostButton {
            objectName: "previewResetZoom"
            visible: overlay.p.stage === "image"
            label: "Reset zoom"
            action: () => zoomView.reset()
        }
        ZqGhostButton {
            objectName: "previewShowInFolder"
            label: "Show in folder"
            action: () => overlay.page.revealPreview()
        }
    }
    ZqIconButton { objectName: "previewClose"; anchors.right: parent.right; anchors.margins: 16; y: 12; icon: "close"; color: "white"; tooltip: "Close  (Esc)"; action: () => overlay.page.closePreview() }
    ZqIconButton { objectName: "previewPrevious"; anchors.left: parent.left; anchors.leftMargin: 16; anchors.verticalCenter: parent.verticalCenter; size: 40; iconSize: 24; icon: "chevron_left"; color: "white"; tooltip: "Previous  (\u2190)"; action: () => overlay.page.stepPreview(-1) }
    ZqIconButton { objectName: "previewNext"; anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter; size: 40; iconSize: 24; icon: "chevron_right"; color: "white"; tooltip: "Next  (\u2192)"; action: () => overlay.page.stepPreview(1) }

    Item {
        id: stage
        anchors.fill: parent
        anchors.margins: 64
        // A click on the stage never closes the overlay; on a clip it pauses or plays.
        ZqPressArea { name: "Play or pause"; anchors.fill: parent; onClicked: overlay.togglePlay() }
        ZqSpinner { anchors.centerIn: parent; width: 28; height: 28; color: "white"; visible: overlay.p.stage === "loading" }
        Text {
            anchors.centerIn: parent
            visible: overlay.p.stage === "error" || overlay.p.stage === "none"
            width: Math.min(420, parent.width)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: overlay.p.stage === "error" ? (overlay.p.message ?? "") : "No preview for this file type."
            font: ZqDtText.body.font
            color: "white"
        }
        // The picture zooms from 1× to 8× with the wheel and pans by dragging.
        Item {
            id: zoomView
            objectName: "previewZoom"
            anchors.fill: parent
            visible: overlay.p.stage === "image"
            clip: true
            property real zoom: 1
            function reset() { zoom = 1; picture.x = 0; picture.y = 0 }
            Connections {
                target: overlay
                function onPChanged() { zoomView.reset() }
            }
            Image {
                id: picture
                objectName: "previewImage"
                width: parent.width
                height: parent.height
                scale: zoomView.zoom
                source: overlay.p.stage === "image" ? overlay.p.url : ""
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                DragHandler {
                    enabled: zoomView.zoom > 1
                    xAxis.minimum: -picture.width * (zoomView.zoom - 1) / 2
                    xAxis.maximum: picture.width * (zoomView.zoom - 1) / 2
                    yAxis.minimum: -picture.height * (zoomView.zoom - 1) / 2
                    yAxis.maximum: picture.height * (zoomView.zoom - 1) / 2
                }
            }
            Text {
                objectName: "previewDecodeFailed"
                anchors.centerIn: parent
                visible: picture.status === Image.Error
                text: "This image could not be decoded."
                font: ZqDtText.body.font
                color: "white"
            }
            WheelHandler {
                onWheel: (event) => {
                    zoomView.zoom = overlay.page.previewZoomAfter(zoomView.zoom, event.angleDelta.y)
                    if (zoomView.zoom === 1) { picture.x = 0; picture.y = 0 }
                }
            }
        }
        // The clip's still until the player draws its first frame.
        Image {
            anchors.fill: parent
            visible: overlay.p.stage === "video" && player.playbackState !== MediaPlayer.PlayingState
            source: overlay.p.stage === "video" ? (overlay.p.poster ?? "") : ""
            fillMode: Image.PreserveAspectFit
            asynchronous: true
        }
        VideoOutput {
            id: videoOut
            anchors.fill: parent
            visible: overlay.p.stage === "video"
        }
        MediaPlayer {
            id: player
            objectName: "previewPlayer"
            videoOutput: videoOut
            audioOutput: AudioOutput { id: sound }
            source: overlay.visible && (overlay.p.stage === "video" || overlay.p.stage === "audio") ? overlay.p.url : ""
            loops: overlay.p.stage === "video" ? MediaPlayer.Infinite : 1
            // A start that fails once (the player's video surface can miss its moment while
            // the window is busy) is tried again on the same file before it counts as failed.
            property bool retried: false
            function failedToStart() {
                startLimit.stop()
                if (overlay.p.stage !== "video") return
                if (!retried) {
                    retried = true
                    stop()
                    play()
                    startLimit.restart()
                    return
                }
                overlay.page.previewVideoFailed()
            }
            onSourceChanged: {
                startLimit.stop()
                retried = false
                if (player.source != "") {
                    play()
                    if (overlay.p.stage === "video") startLimit.restart()
                }
            }
            onPlaybackStateChanged: if (playbackState === MediaPlayer.PlayingState) startLimit.stop()
            // A file the player cannot open plays through the service's proxy; a proxy that fails says so.
            onErrorOccurred: failedToStart()
        }
        // A clip that is not playing this long after it was given counts as failed to start.
        Timer {
            id: startLimit
            objectName: "previewStartLimit"
            interval: overlay.page.videoStartLimitMs()
            onTriggered: if (overlay.p.stage === "video" && player.playbackState !== MediaPlayer.PlayingState) player.failedToStart()
        }
        // The service is making a form of the clip this computer can play.
        Column {
            objectName: "previewPreparing"
            anchors.centerIn: parent
            visible: overlay.p.stage === "preparing"
            spacing: 14
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(stage.width, 640)
                height: Math.min(420, stage.height - 120)
                visible: (overlay.p.poster ?? "") !== ""
                source: overlay.p.stage === "preparing" ? (overlay.p.poster ?? "") : ""
                fillMode: Image.PreserveAspectFit
                opacity: 0.45
                asynchronous: true
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 220
                height: 3
                radius: 1.5
                clip: true
                color: Qt.rgba(1, 1, 1, 0.18)
                Rectangle {
                    width: 70
                    height: parent.height
                    radius: 1.5
                    color: ZqDtColors.accent
                    NumberAnimation on x {
                        running: overlay.p.stage === "preparing"
                        loops: Animation.Infinite
                        from: -70
                        to: 220
                        duration: 1200
                    }
                }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Preparing a smooth preview…"
                font: ZqDtText.body.font
                color: "white"
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Your original file is not modified."
                font.family: ZqDtText.body.family
                font.pixelSize: 12
                color: Qt.rgba(1, 1, 1, 0.7)
            }
        }
        Column {
            anchors.centerIn: parent
            visible: overlay.p.stage === "audio"
            spacing: 12
            ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "graphic_eq"; size: 64; color: "white" }
            Text {
                objectName: "previewAudioTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(420, stage.width)
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: overlay.p.name ?? ""
                font.family: ZqDtText.body.family
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: "white"
            }
            ZqIconButton {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 44
                iconSize: 26
                icon: player.playbackState === MediaPlayer.PlayingState ? "pause" : "play_arrow"
                color: "white"
                tooltip: player.playbackState === MediaPlayer.PlayingState ? "Pause" : "Play"
                accessibleName: "Play"
                checkable: true
                checked: player.playbackState === MediaPlayer.PlayingState
                action: () => player.playbackState === MediaPlayer.PlayingState ? player.pause() : player.play()
            }
            ZqSeekBar {
                objectName: "previewSeek"
                width: 420
                value: overlay.page.previewSliderValue(player.position, player.duration)
                       / overlay.page.previewSliderMax(player.duration)
                onChanged: (fraction) => {
                    if (player.duration > 0) player.position = Math.round(fraction * player.duration)
                }
            }
            Text {
                objectName: "previewClock"
                anchors.horizontalCenter: parent.horizontalCenter
                text: overlay.page.previewClock(player.position, player.duration)
                font: ZqDtText.caption.font
                color: "white"
            }
        }
        // A clip's own controls: play and pause, where it is and how long it runs, and its sound.
        Rectangle {
            objectName: "previewVideoControls"
            visible: overlay.p.stage === "video"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 44
            radius: 10
            color: Qt.rgba(0, 0, 0, 0.55)
            MouseArea { anchors.fill: parent }  // a click on the bar is not a click on the clip
            Row {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 12
                spacing: 10
                ZqIconButton {
                    objectName: "previewVideoPlay"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: player.playbackState === MediaPlayer.PlayingState ? "pause" : "play_arrow"
                    color: "white"
                    tooltip: player.playbackState === MediaPlayer.PlayingState ? "Pause  (Space)" : "Play  (Space)"
                    accessibleName: "Play"
                    checkable: true
                    checked: player.playbackState === MediaPlayer.PlayingState
                    action: () => overlay.togglePlay()
                }
                ZqSeekBar {
                    objectName: "previewVideoSeek"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 40 - videoClock.width - volume.width - 40
                    value: overlay.page.previewSliderValue(player.position, player.duration)
                           / overlay.page.previewSliderMax(player.duration)
                    onChanged: (fraction) => {
                        if (player.duration > 0) player.position = Math.round(fraction * player.duration)
                    }
                }
                Text {
                    id: videoClock
                    objectName: "previewVideoClock"
                    anchors.verticalCenter: parent.verticalCenter
                    text: overlay.page.previewClock(player.position, player.duration)
                    font: ZqDtText.caption.font
                    color: "white"
                }
                Row {
                    id: volume
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    ZqIconButton {
                        objectName: "previewVideoMute"
                        anchors.verticalCenter: parent.verticalCenter
                        icon: sound.muted || sound.volume === 0 ? "volume_off" : "volume_up"
                        color: "white"
                        tooltip: sound.muted ? "Unmute" : "Mute"
                        accessibleName: "Mute"
                        checkable: true
                        checked: sound.muted
                        action: () => sound.muted = !sound.muted
                    }
                    ZqSeekBar {
                        objectName: "previewVideoVolume"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 80
                        value: sound.muted ? 0 : sound.volume
                        onChanged: (fraction) => {
                            sound.volume = fraction
                            sound.muted = false
                        }
                    }
                }
            }
        }
    }
}
