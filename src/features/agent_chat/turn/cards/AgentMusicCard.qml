import QtQuick
import QtQuick.Controls
import Quarnhold

// A song the agent made: the cover stage with the play button and the take arrows (or the
// sheen while a take is being made), the progress line, a bar with the title and the take
// counter that opens the tray: the song's fields for another take and its actions.
ZqCardSurface {
    id: card
    objectName: "agentMusicCard"
    property alias attachment: song.attachment
    property alias generating: song.generating
    property alias regenerating: song.regenerating
    // The chat controller whose addMusicTake makes new takes; none: no fields, no Regenerate.
    property alias takeSource: song.takeSource
    property bool compact: false
    readonly property alias model: song

    // The song's published library ids after the person published or unpublished a take;
    // the bubble records them in the thread.
    signal publishedIdsRecorded(var ids)

    AgentMusicCardModel {
        id: song
        onPublishedIdsRecorded: (ids) => card.publishedIdsRecorded(ids)
    }

    implicitWidth: 340
    implicitHeight: column.implicitHeight
    clip: true

    Column {
        id: column
        width: parent.width

        Item {
            id: stage
            objectName: "musicStage"
            width: parent.width
            height: card.compact ? 104 : width
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0; color: "#7C3AED" }
                    GradientStop { position: 1; color: "#4C1D95" }
                }
                visible: cover.status !== Image.Ready
                MaterialIcon { anchors.centerIn: parent; name: "graphic_eq_rounded"; size: 34; color: Qt.rgba(1, 1, 1, 0.35); visible: !song.busy }
            }
            Image {
                id: cover
                anchors.fill: parent
                source: song.cover
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.2) }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.53) }
                }
            }
            Column {
                anchors.centerIn: parent
                visible: song.busy
                spacing: 6
                MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "graphic_eq_rounded"; size: 32; color: "white" }
                Text {
                    objectName: "musicStageText"
                    text: song.stageText
                    color: "white"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }
            Rectangle {
                id: playButton
                objectName: "musicPlayButton"
                visible: !song.busy
                anchors.centerIn: parent
                width: 52
                height: 52
                radius: 26
                color: Qt.rgba(0, 0, 0, 0.45)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.5)
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 30
                    height: 30
                    visible: song.loading
                    running: visible
                }
                MaterialIcon {
                    anchors.centerIn: parent
                    visible: !song.loading
                    name: song.playing ? "pause_rounded" : "play_arrow_rounded"
                    size: 30
                    color: "white"
                }
                // Named for the song: the player bar's own Play and other songs' cards share the page.
                ZqPressArea {
                    objectName: "musicPlayPress"
                    anchors.fill: parent
                    // A toggle named once: playing or not is its state, which a reader hears turn.
                    name: "Play " + song.title
                    checkable: true
                    checked: song.playing
                    ringRadius: parent.radius
                    onClicked: song.toggle()
                }
            }
            AgentTakeArrow {
                objectName: "previousTake"
                forward: false
                visible: !song.busy && song.takeChip.length > 0
                enabled: song.canGoBack
                anchors.verticalCenter: parent.verticalCenter
                x: 8
                onClicked: song.show(-1)
            }
            AgentTakeArrow {
                objectName: "nextTake"
                visible: !song.busy && song.takeChip.length > 0
                enabled: song.canGoForward
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                anchors.rightMargin: 8
                onClicked: song.show(1)
            }
        }

        Item {
            objectName: "musicProgress"
            visible: song.showsProgress
            width: parent.width
            height: visible ? 36 : 0
            Item {
                id: strip
                x: 12
                y: 10
                width: parent.width - 24
                height: 14
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 3
                    radius: 1.5
                    color: TurnInks.faded(AppThemeService.textPrimary, 0.12)
                    Rectangle {
                        width: parent.width * song.fraction
                        height: parent.height
                        radius: 1.5
                        color: "#6C56C4"
                    }
                }
                MouseArea {
                    id: seekArea
                    anchors.fill: parent
                    enabled: song.canSeek
                    onClicked: (mouse) => { if (strip.width > 0) song.seekTo(mouse.x / strip.width) }
                    // The arrows seek a twentieth of the song at a time.
                    activeFocusOnTab: enabled
                    Accessible.role: Accessible.Slider
                    Accessible.name: song.positionText
                    Accessible.focusable: enabled
                    Accessible.focused: activeFocus
                    Accessible.onIncreaseAction: song.seekTo(Math.min(1, song.fraction + 0.05))
                    Accessible.onDecreaseAction: song.seekTo(Math.max(0, song.fraction - 0.05))
                    Keys.onRightPressed: song.seekTo(Math.min(1, song.fraction + 0.05))
                    Keys.onLeftPressed: song.seekTo(Math.max(0, song.fraction - 0.05))
                    ZqFocusRing { targetRadius: 4 }
                }
            }
            Text {
                objectName: "musicPosition"
                x: 12
                anchors.top: strip.bottom
                anchors.topMargin: 2
                text: song.positionText
                font.pixelSize: 10
                color: AppThemeService.textPrimary
            }
            Text {
                objectName: "musicTotal"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.top: strip.bottom
                anchors.topMargin: 2
                text: song.totalText
                font.pixelSize: 10
                color: AppThemeService.textPrimary
            }
        }

        Item {
            objectName: "musicBar"
            visible: !card.compact || card.generating
            width: parent.width
            height: visible ? 44 : 0
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                width: parent.width - 24
                spacing: 8
                Text {
                    objectName: "musicTitle"
                    visible: !card.generating
                    width: parent.width - (chip.visible ? chip.width + parent.spacing : 0) - chevron.width - parent.spacing
                    text: song.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: AppThemeService.textPrimary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Rectangle {
                    id: chip
                    objectName: "musicChip"
                    visible: chipText.text.length > 0
                    width: chipText.implicitWidth + 12
                    height: 20
                    radius: 10
                    color: TurnInks.faded(AppThemeService.textPrimary, 0.08)
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: song.takeChip
                        font.pixelSize: 11
                        font.weight: Font.Bold
                        color: AppThemeService.textPrimary
                    }
                }
                MaterialIcon {
                    id: chevron
                    objectName: "musicChevron"
                    visible: !card.generating
                    width: visible ? 18 : 0
                    anchors.verticalCenter: parent.verticalCenter
                    name: "expand_more_rounded"
                    size: 18
                    rotation: song.trayOpen ? 180 : 0
                    color: AppThemeService.textSecondary
                    Behavior on rotation { NumberAnimation { duration: 160 } }
                }
            }
            TapHandler { enabled: !card.generating; onTapped: song.toggleTray() }
            activeFocusOnTab: !card.generating
            Accessible.role: Accessible.Button
            Accessible.name: song.title
            Accessible.focusable: !card.generating
            Accessible.focused: activeFocus
            Accessible.onPressAction: if (!card.generating) song.toggleTray()
            Keys.onReturnPressed: if (!card.generating) song.toggleTray()
            Keys.onSpacePressed: if (!card.generating) song.toggleTray()
            ZqFocusRing { targetRadius: 6 }
        }

        Item {
            id: traySlot
            readonly property bool allowed: !card.compact && !card.generating
            // Hidden once it has closed, so its buttons take no taps or focus.
            visible: allowed && (song.trayOpen || height > 0)
            width: parent.width
            height: allowed && song.trayOpen ? tray.implicitHeight : 0
            clip: true
            Behavior on height { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
            Column {
                id: tray
                objectName: "musicTray"
                x: 12
                width: parent.width - 24
                spacing: 6
                bottomPadding: 12
                Column {
                    visible: song.canRegenerate
                    width: parent.width
                    spacing: 6
                    Text { text: "TITLE"; font.pixelSize: 10; font.letterSpacing: 1; color: AppThemeService.textSecondary }
                    AppTextField {
                        objectName: "musicTitleField"
                        width: parent.width
                        enabled: !song.busy
                        text: song.titleField
                        font.pixelSize: 12
                        onTextEdited: song.titleField = text
                    }
                    Text { text: "STYLE"; font.pixelSize: 10; font.letterSpacing: 1; color: AppThemeService.textSecondary }
                    AppTextArea {
                        objectName: "musicStyleField"
                        width: parent.width
                        enabled: !song.busy
                        text: song.styleField
                        placeholderText: "Genre, mood, instruments, vocal"
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 12
                        height: Math.max(2, Math.min(4, lineCount)) * 18 + topPadding + bottomPadding
                        onTextChanged: if (text !== song.styleField) song.styleField = text
                    }
                    Text { text: "LYRICS"; font.pixelSize: 10; font.letterSpacing: 1; color: AppThemeService.textSecondary }
                    AppTextArea {
                        objectName: "musicLyricsField"
                        width: parent.width
                        enabled: !song.busy
                        text: song.lyricsField
                        placeholderText: "The words, with [Verse] and [Chorus] tags"
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 12
                        height: Math.max(4, Math.min(10, lineCount)) * 18 + topPadding + bottomPadding
                        onTextChanged: if (text !== song.lyricsField) song.lyricsField = text
                    }
                }
                Text {
                    objectName: "musicRegenerateError"
                    visible: song.regenerateError !== ""
                    width: parent.width
                    text: song.regenerateError
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: "#FF8A8A"
                }
                Flow {
                    width: parent.width
                    spacing: 6
                    ZqCardButton {
                        objectName: "musicRegenerate"
                        visible: song.canRegenerate
                        icon: song.busy ? "hourglass_empty_rounded" : "refresh_rounded"
                        busy: song.busy
                        label: song.regenerateLabel
                        tapAction: song.canRunRegenerate ? () => song.regenerate() : null
                    }
                    ZqCardButton {
                        objectName: "musicDownload"
                        visible: song.url.startsWith("http")
                        icon: "download_rounded"
                        label: "Download"
                        accessibleName: "Download " + song.title
                        tapAction: () => song.download()
                    }
                    ZqCardButton {
                        objectName: "musicEdit"
                        visible: song.canEdit
                        icon: "edit_rounded"
                        label: "Edit"
                        accessibleName: "Edit " + song.title
                        tapAction: () => song.edit()
                    }
                    ZqCardButton {
                        objectName: "musicPublish"
                        visible: song.canPublish
                        icon: song.published ? "public_off_rounded" : "public_rounded"
                        busy: song.publishing
                        label: song.published ? "Unpublish" : "Publish"
                        tapAction: song.publishing ? null : () => song.setPublished(!song.published)
                    }
                    ZqCardButton {
                        objectName: "musicShare"
                        visible: song.canPublish && song.published
                        icon: "share_rounded"
                        label: "Share"
                        accessibleName: "Share " + song.title
                        tapAction: () => song.share()
                    }
                }
            }
        }
    }
}
