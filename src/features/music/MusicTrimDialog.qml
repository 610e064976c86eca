import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Quarnhold

// Chooses the clip of a song for a music video and an optional brief. Closes with
// {"start_ms", "end_ms", "duration_ms", "creative_brief"} from the main button only; the cross
// and "Cancel" close it with nothing. The preview plays on the dialog's own player.
Rectangle {
    id: dialog
    objectName: "musicTrimDialog"
    required property MusicTrimState trim

    readonly property color blue: "#2F80ED"
    readonly property real maxHeight: (Window.window ? Window.window.height : 800) * 0.85

    implicitWidth: 480
    implicitHeight: Math.min(header.height + divider.height + body.contentHeight + footer.height, maxHeight)
    radius: 20
    color: AppThemeService.sheetBackground
    border.width: 1
    border.color: AppThemeService.cardBorderColor
    clip: true

    component Handle: Item {
        id: handle
        property real fraction
        property real trackWidth
        property color ink
        signal dragged(real dx)
        x: fraction * trackWidth - 10
        width: 20
        Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 4; height: parent.height; radius: 2; color: handle.ink }
        Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 14; height: 8; radius: 3; color: handle.ink }
        Rectangle { anchors.horizontalCenter: parent.horizontalCenter; y: parent.height - 8; width: 14; height: 8; radius: 3; color: handle.ink }
        DragHandler {
            target: null
            yAxis.enabled: false
            property real last: 0
            onActiveChanged: last = 0
            onTranslationChanged: {
                handle.dragged(translation.x - last)
                last = translation.x
            }
        }
    }

    function finish(value) {
        brief.focus = false
        if (value === undefined) Navigation.modals.closeTop()
        else Navigation.modals.closeTop(value)
    }

    // A tap anywhere on the card takes the focus from the brief.
    MouseArea {
        // Lets the press through to the controls below: not a control.
        Accessible.ignored: true
        anchors.fill: parent
        onPressed: (mouse) => { brief.focus = false; mouse.accepted = false }
    }

    RowLayout {
        id: header
        width: parent.width
        height: 72
        spacing: 12
        Rectangle {
            Layout.leftMargin: 20
            width: 40
            height: 40
            radius: 12
            color: Qt.rgba(0.18, 0.5, 0.93, 0.15)
            MaterialIcon { anchors.centerIn: parent; name: "graphic_eq_rounded"; size: 22; color: dialog.blue }
        }
        Column {
            Layout.fillWidth: true
            spacing: 2
            Text {
                text: "Trim Audio"
                font.pixelSize: 18
                font.weight: Font.Bold
                color: AppThemeService.textPrimary
            }
            Text {
                text: "Select a clip to animate"
                font.pixelSize: 13
                color: AppThemeService.textSecondary
            }
        }
        ZqIconButton {
            objectName: "musicTrimClose"
            Layout.rightMargin: 12
            icon: "close_rounded"
            iconSize: 20
            size: 36
            tooltip: "Close"
            action: () => dialog.finish()
        }
    }

    Rectangle {
        id: divider
        y: header.height
        width: parent.width
        height: 1
        color: AppThemeService.dividerColor
    }

    Flickable {
        id: body
        y: divider.y + divider.height
        width: parent.width
        height: dialog.height - y - footer.height
        contentHeight: bodyColumn.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        onMovementStarted: brief.focus = false

        ColumnLayout {
            id: bodyColumn
            x: 20
            y: 20
            width: body.width - 40
            spacing: 20

            // The song.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 80
                radius: 14
                color: AppThemeService.cardColor
                border.width: 1
                border.color: AppThemeService.cardBorderColor
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 12
                    Item {
                        objectName: "musicTrimArtwork"
                        width: 56
                        height: 56
                        Rectangle {
                            id: artFrame
                            anchors.fill: parent
                            radius: 12
                            color: AppThemeService.cardColor
                            border.width: 1
                            border.color: AppThemeService.dividerColor
                            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                            layer.effect: DropShadow { verticalOffset: 4; radius: 8; samples: 17; color: Qt.rgba(0, 0, 0, 0.3) }
                        }
                        Image {
                            id: art
                            anchors.fill: parent
                            source: dialog.trim.artworkSource
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            visible: status === Image.Ready
                            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                            layer.effect: OpacityMask { maskSource: Rectangle { width: 56; height: 56; radius: 12 } }
                        }
                        BusyIndicator {
                            anchors.centerIn: parent
                            visible: running
                            running: dialog.trim.artworkLoading
                            implicitWidth: 20
                            implicitHeight: 20
                            palette.dark: dialog.blue
                        }
                        MaterialIcon {
                            anchors.centerIn: parent
                            visible: !dialog.trim.artworkLoading && art.status !== Image.Ready
                            name: "music_note_rounded"
                            size: 22
                            color: AppThemeService.mutedIconColor
                        }
                    }
                    Column {
                        Layout.fillWidth: true
                        spacing: 4
                        Text {
                            objectName: "musicTrimTitle"
                            width: parent.width
                            text: dialog.trim.songTitle
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: AppThemeService.textPrimary
                        }
                        Text {
                            width: parent.width
                            text: dialog.trim.songArtist
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: AppThemeService.textSecondary
                        }
                    }
                }
            }

            BusyIndicator {
                objectName: "musicTrimLoading"
                Layout.alignment: Qt.AlignHCenter
                visible: running
                running: dialog.trim.loading
                palette.dark: dialog.blue
            }

            Rectangle {
                objectName: "musicTrimError"
                Layout.fillWidth: true
                visible: !dialog.trim.loading && dialog.trim.hasError
                implicitHeight: errorRow.implicitHeight + 24
                radius: 12
                color: Qt.rgba(0.96, 0.26, 0.21, 0.1)
                border.color: Qt.rgba(0.96, 0.26, 0.21, 0.4)
                RowLayout {
                    id: errorRow
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 10
                    MaterialIcon { name: "error_outline_rounded"; size: 20; color: "#F44336" }
                    Text {
                        Layout.fillWidth: true
                        text: dialog.trim.errorMessage !== "" ? dialog.trim.errorMessage : "Unknown Error"
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: "#F44336"
                    }
                }
            }

            ColumnLayout {
                objectName: "musicTrimEditor"
                Layout.fillWidth: true
                visible: !dialog.trim.loading && !dialog.trim.hasError
                spacing: 20

                // Duration presets.
                Flickable {
                    Layout.fillWidth: true
                    implicitHeight: 36
                    contentWidth: chips.implicitWidth
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    Row {
                        id: chips
                        spacing: 8
                        Repeater {
                            model: [
                                { label: dialog.trim.minPresetLabel, seconds: dialog.trim.minPresetSeconds },
                                { label: "15s", seconds: 15 }, { label: "30s", seconds: 30 },
                                { label: "60s", seconds: 60 }, { label: "Full Song", seconds: -1 }
                            ]
                            delegate: Rectangle {
                                id: chip
                                required property var modelData
                                readonly property bool on: {
                                    dialog.trim.startFraction; dialog.trim.endFraction
                                    return dialog.trim.presetHighlighted(modelData.seconds)
                                }
                                objectName: "musicTrimPreset_" + modelData.label
                                width: chipText.implicitWidth + 28
                                height: 34
                                radius: 17
                                color: on ? Qt.rgba(0.18, 0.5, 0.93, 0.15) : AppThemeService.cardColor
                                border.width: 1
                                border.color: on ? dialog.blue : AppThemeService.cardBorderColor
                                Text {
                                    id: chipText
                                    anchors.centerIn: parent
                                    text: chip.modelData.label
                                    font.pixelSize: 13
                                    font.weight: chip.on ? Font.DemiBold : Font.Normal
                                    color: chip.on ? dialog.blue : AppThemeService.textPrimary
                                }
                                ZqPressArea {
                                    name: chip.modelData.label
                                    checkable: true
                                    checked: chip.on
                                    anchors.fill: parent
                                    onClicked: dialog.trim.setPreset(chip.modelData.seconds)
                                }
                            }
                        }
                    }
                }

                // The window over the track.
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            objectName: "musicTrimStart"
                            text: dialog.trim.formatDuration(dialog.trim.startMs)
                            font.pixelSize: 12
                            color: AppThemeService.textSecondary
                        }
                        Item { Layout.fillWidth: true }
                        Text {
                            objectName: "musicTrimDuration"
                            text: "Duration: " + dialog.trim.formatDuration(dialog.trim.selectedMs)
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: AppThemeService.textPrimary
                        }
                        Item { Layout.fillWidth: true }
                        Text {
                            objectName: "musicTrimEnd"
                            text: dialog.trim.formatDuration(dialog.trim.endMs)
                            font.pixelSize: 12
                            color: AppThemeService.textSecondary
                        }
                    }
                    Item {
                        id: track
                        objectName: "musicTrimTrack"
                        Layout.fillWidth: true
                        implicitHeight: 70
                        readonly property real w: width

                        Rectangle {
                            anchors.fill: parent
                            radius: 10
                            color: AppThemeService.cardColor
                        }
                        // Decoration only: not drawn from the audio.
                        Repeater {
                            model: 40
                            Rectangle {
                                required property int index
                                readonly property real h: 10 + 8 * (index % 5)
                                x: (index + 0.5) * track.w / 40 - 1.5
                                y: (track.height - h) / 2
                                width: 3
                                height: h
                                radius: 1.5
                                color: AppThemeService.mutedIconColor
                                opacity: 0.6
                            }
                        }
                        Rectangle {
                            id: band
                            objectName: "musicTrimBand"
                            x: dialog.trim.startFraction * track.w
                            width: (dialog.trim.endFraction - dialog.trim.startFraction) * track.w
                            height: track.height
                            color: Qt.rgba(0.18, 0.5, 0.93, 0.2)
                            Rectangle { width: parent.width; height: 2; color: dialog.blue }
                            Rectangle { y: parent.height - 2; width: parent.width; height: 2; color: dialog.blue }
                            DragHandler {
                                id: bandDrag
                                target: null
                                xAxis.enabled: true
                                yAxis.enabled: false
                                property real last: 0
                                onActiveChanged: last = 0
                                onTranslationChanged: {
                                    dialog.trim.dragWindow(translation.x - last, track.w)
                                    last = translation.x
                                }
                            }
                        }
                        Rectangle {
                            objectName: "musicTrimPlayhead"
                            visible: dialog.trim.durationMs > 0
                            x: dialog.trim.durationMs > 0 ? dialog.trim.positionMs / dialog.trim.durationMs * track.w : 0
                            width: 2
                            height: track.height
                            color: "#F44336"
                        }
                        Handle {
                            objectName: "musicTrimStartHandle"
                            trackWidth: track.w
                            height: track.height
                            ink: dialog.blue
                            fraction: dialog.trim.startFraction
                            onDragged: (dx) => dialog.trim.dragStart(dx, track.w)
                        }
                        Handle {
                            objectName: "musicTrimEndHandle"
                            trackWidth: track.w
                            height: track.height
                            ink: dialog.blue
                            fraction: dialog.trim.endFraction
                            onDragged: (dx) => dialog.trim.dragEnd(dx, track.w)
                        }
                    }
                }

                // Playback.
                Row {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 20
                    ZqIconButton {
                        accessibleName: "Back 10 seconds"
                        objectName: "musicTrimBack"
                        anchors.verticalCenter: parent.verticalCenter
                        icon: "replay_10_rounded"
                        size: 44
                        iconSize: 26
                        action: () => dialog.trim.back10()
                    }
                    Rectangle {
                        objectName: "musicTrimPlay"
                        width: 56
                        height: 56
                        radius: 28
                        color: dialog.blue
                        MaterialIcon {
                            anchors.centerIn: parent
                            name: dialog.trim.playing ? "pause_rounded" : "play_arrow_rounded"
                            size: 30
                            color: "#ffffff"
                        }
                        ZqPressArea {
                            name: "Play or pause"
                            anchors.fill: parent
                            onClicked: dialog.trim.togglePlayPause()
                        }
                    }
                    ZqIconButton {
                        accessibleName: "Forward 10 seconds"
                        objectName: "musicTrimForward"
                        anchors.verticalCenter: parent.verticalCenter
                        icon: "forward_10_rounded"
                        size: 44
                        iconSize: 26
                        action: () => dialog.trim.forward10()
                    }
                }

                // The brief.
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Row {
                        spacing: 6
                        Text {
                            text: "Creative Brief"
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: AppThemeService.textPrimary
                        }
                        Text {
                            anchors.baseline: parent.children[0].baseline
                            text: "(optional)"
                            font.pixelSize: 12
                            color: AppThemeService.textHint
                        }
                    }
                    AppTextArea {
                        id: brief
                        objectName: "musicTrimBrief"
                        Layout.fillWidth: true
                        Layout.minimumHeight: 2 * font.pixelSize * 1.4 + topPadding + bottomPadding
                        Layout.maximumHeight: 3 * font.pixelSize * 1.4 + topPadding + bottomPadding
                        placeholderText: "e.g. Avatar flying through space in a spaceship, neon lights trailing behind..."
                        font.pixelSize: 14
                        // At most 500 characters: a paste past that is cut.
                        onTextChanged: if (length > 500) remove(500, length)
                        Keys.onReturnPressed: (event) => {
                            if (event.modifiers & Qt.ShiftModifier) event.accepted = false
                            else brief.focus = false
                        }
                    }
                    Text {
                        objectName: "musicTrimBriefCounter"
                        Layout.alignment: Qt.AlignRight
                        text: brief.length + "/500"
                        font.pixelSize: 11
                        color: AppThemeService.textHint
                    }
                }
            }
        }
    }

    Rectangle {
        id: footer
        y: dialog.height - height
        width: parent.width
        height: 76
        color: AppThemeService.sheetBackground
        Rectangle { width: parent.width; height: 1; color: AppThemeService.dividerColor }
        RowLayout {
            anchors.fill: parent
            anchors.margins: 16
            spacing: 12
            AppPushButton {
                objectName: "musicTrimCancel"
                Layout.preferredWidth: (parent.width - 12) / 3
                Layout.fillHeight: true
                text: "Cancel"
                onClicked: dialog.finish()
            }
            AppPushButton {
                id: generate
                objectName: "musicTrimGenerate"
                Layout.fillWidth: true
                Layout.fillHeight: true
                enabled: dialog.trim.canGenerate
                highlighted: enabled
                text: enabled ? "Generate Video" : "Too Short"
                icon.name: enabled ? "auto_fix_high_rounded" : "warning_amber_rounded"
                background: Rectangle {
                    radius: 12
                    opacity: generate.enabled ? 1 : 0.6
                    gradient: generate.enabled ? blueGradient : null
                    color: AppThemeService.cardColorElevated
                    border.width: generate.enabled ? 0 : 1
                    border.color: AppThemeService.cardBorderColor
                    Gradient {
                        id: blueGradient
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#2F80ED" }
                        GradientStop { position: 1; color: "#56CCF2" }
                    }
                }
                onClicked: dialog.finish(dialog.trim.result(brief.text))
            }
        }
    }
}
