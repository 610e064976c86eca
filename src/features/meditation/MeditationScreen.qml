import QtQuick
import QtQuick.Controls
import Quarnhold

// The meditation page: the dashboard (start card and past sessions), the loading view of a
// flow, and the player with its lit transcript. The controller decides; this lays out.
Item {
    id: page
    objectName: "meditationScreen"
    // Opened over the workspace, the page names itself in the title bar.
    readonly property string breadcrumb: "Meditations"
    // The workspace tells each page which destination it is.
    property int destination: -1
    readonly property bool dark: !ZqDtColors.light
    readonly property color primary: "#6750A4"

    MeditationScreenController {
        id: controller
        objectName: "meditationController"
        Component.onCompleted: start()
        onDurationDialogRequested: {
            durationDialog.reset(controller.lastMinutes)
            durationDialog.open()
        }
        onRegenerateConfirmRequested: (docId, title) => {
            regenerateDialog.docId = docId
            regenerateDialog.title = title
            regenerateDialog.open()
        }
        onEndDialogRequested: endDialog.open()
        onCurrentWordChanged: transcript.scrollToWord(currentWordIndex)
    }

    // ---- background: gradient, faint rings, a glow rising from the bottom edge
    Rectangle {
        anchors.fill: parent
        visible: !page.dark
        gradient: Gradient {
            GradientStop { position: 0; color: ZqDtColors.contentBg }
            GradientStop { position: 1; color: Qt.darker(ZqDtColors.contentBg, 1.04) }
        }
    }
    Canvas {
        id: backdrop
        anchors.fill: parent
        property bool dark: page.dark
        onDarkChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            if (dark) {
                const r = Math.min(width, height) * 1.4
                const g = ctx.createRadialGradient(width / 2, height * 0.75, 0, width / 2, height * 0.75, r)
                g.addColorStop(0, Qt.rgba(0.40, 0.31, 0.64, 0.25))
                g.addColorStop(0.6, "#121220")
                g.addColorStop(1, "black")
                ctx.fillStyle = g
                ctx.fillRect(0, 0, width, height)
            }
            ctx.lineWidth = 1
            for (let i = 1; i <= 6; ++i) {
                ctx.strokeStyle = Qt.rgba(0.40, 0.31, 0.64, 0.08 - 0.01 * i)
                ctx.beginPath()
                ctx.arc(width / 2, height * 0.55, 0.15 * width * i, 0, 2 * Math.PI)
                ctx.stroke()
            }
        }
    }
    Rectangle {
        width: parent.width
        height: 180
        y: parent.height - 120
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0.40, 0.31, 0.64, page.dark ? 0.10 : 0.08) }
        }
    }

    // ---- top bar
    Item {
        id: topBar
        objectName: "meditationTopBar"
        width: parent.width
        height: 56
        // The player's back asks to end the session; on the dashboard of a pushed page it
        // leaves the page, so a person who only looked is never stuck on it.
        readonly property bool leaves: !controller.showPlayer && page.destination < 0 && Navigation.depth > 1
        ZqIconButton {
            objectName: "meditationBack"
            visible: controller.showPlayer || topBar.leaves
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            size: 48
            iconSize: 22
            icon: "arrow_back"
            tooltip: "Back"
            action: () => topBar.leaves ? Navigation.back() : controller.backPressed()
        }
        Text {
            anchors.centerIn: parent
            width: parent.width - 2 * 56
            horizontalAlignment: Text.AlignHCenter
            text: controller.title
            font.family: "Urbanist"
            font.pixelSize: 16
            font.bold: true
            color: ZqDtColors.textPrimary
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
    }

    Item {
        id: body
        anchors { top: topBar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }

        // ---- dashboard
        Flickable {
            id: dashboard
            objectName: "meditationDashboard"
            anchors.fill: parent
            visible: !controller.isLoading && !controller.showPlayer
            contentHeight: dashColumn.implicitHeight + 48
            clip: true
            boundsBehavior: Flickable.DragOverBounds
            onDragEnded: if (contentY < -60) controller.loadHistory()

            Column {
                id: dashColumn
                x: Math.max(24, (dashboard.width - width) / 2)
                y: 16
                width: Math.min(dashboard.width - 48, 720)
                spacing: 16

                ZqHoverable {
                    accessibleName: "Start New Session"
                    objectName: "meditationStartCard"
                    width: parent.width
                    implicitHeight: 150
                    radius: 24
                    action: () => controller.startNewSession()
                    Rectangle {
                        anchors.fill: parent
                        radius: 24
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: "#3B82F6" }
                            GradientStop { position: 0.55; color: "#8B5CF6" }
                            GradientStop { position: 1; color: "#EC4899" }
                        }
                        clip: true
                        MaterialIcon {
                            name: "self_improvement"
                            size: 150
                            color: Qt.rgba(1, 1, 1, 0.12)
                            x: parent.width - 130
                            y: parent.height - 110
                        }
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 24
                            spacing: 18
                            Rectangle {
                                width: 56; height: 56; radius: 28
                                color: Qt.rgba(1, 1, 1, 0.22)
                                MaterialIcon { anchors.centerIn: parent; name: "play_arrow"; size: 32; color: "white" }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                Text {
                                    text: "Start New Session"
                                    font.family: "Urbanist"
                                    font.pixelSize: 22
                                    font.bold: true
                                    color: "white"
                                }
                                Text {
                                    text: "Personalized for you"
                                    font.family: "Urbanist"
                                    font.pixelSize: 14
                                    color: Qt.rgba(1, 1, 1, 0.85)
                                }
                            }
                        }
                    }
                }

                Text {
                    text: "Your Journey"
                    font.family: "Urbanist"
                    font.pixelSize: 18
                    font.bold: true
                    color: ZqDtColors.textPrimary
                }

                Text {
                    objectName: "meditationHistoryEmpty"
                    visible: controller.history.count === 0
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    topPadding: 24
                    text: "No sessions yet. Start your first one!"
                    font.family: "Urbanist"
                    font.pixelSize: 14
                    color: ZqDtColors.textSecondary
                }

                Repeater {
                    model: controller.history
                    delegate: ZqHoverable {
                        id: card
                        accessibleName: card.title
                        required property string docId
                        required property string title
                        required property string dateText
                        objectName: "meditationHistory_" + docId
                        width: dashColumn.width
                        implicitHeight: 72
                        radius: 16
                        action: () => controller.openHistoryItem(docId)
                        Rectangle {
                            anchors.fill: parent
                            radius: 16
                            color: ZqDtColors.panelBg
                            border.color: ZqDtColors.border
                        }
                        Rectangle {
                            id: tile
                            x: 14
                            anchors.verticalCenter: parent.verticalCenter
                            width: 44; height: 44; radius: 12
                            color: Qt.rgba(0.29, 0.61, 0.85, 0.12)
                            MaterialIcon { anchors.centerIn: parent; name: "spa"; size: 24; color: "#4A9BD9" }
                        }
                        Column {
                            anchors { left: tile.right; leftMargin: 14; right: playIcon.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
                            spacing: 4
                            Text {
                                width: parent.width
                                text: card.title
                                elide: Text.ElideRight
                                font.family: "Urbanist"
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: ZqDtColors.textPrimary
                            }
                            Row {
                                spacing: 6
                                MaterialIcon { name: "calendar_today"; size: 13; color: ZqDtColors.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                                Text {
                                    text: card.dateText
                                    font.family: "Urbanist"
                                    font.pixelSize: 12
                                    color: ZqDtColors.textSecondary
                                }
                            }
                        }
                        MaterialIcon {
                            id: playIcon
                            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                            name: "play_circle"
                            size: 28
                            color: ZqDtColors.accent
                        }
                    }
                }
            }
        }

        // ---- loading view
        Column {
            objectName: "meditationLoading"
            anchors.centerIn: parent
            visible: controller.isLoading
            spacing: 28
            Item {
                width: 140; height: 140
                anchors.horizontalCenter: parent.horizontalCenter
                Rectangle {
                    id: pulse
                    anchors.centerIn: parent
                    width: 140; height: 140; radius: 70
                    gradient: Gradient {
                        GradientStop { position: 0; color: Qt.rgba(0.23, 0.51, 0.96, 0.6) }
                        GradientStop { position: 1; color: Qt.rgba(0.23, 0.51, 0.96, 0.1) }
                    }
                    SequentialAnimation on scale {
                        loops: Animation.Infinite
                        running: controller.isLoading
                        NumberAnimation { from: 0.8; to: 1.2; duration: 1500; easing.type: Easing.InOutQuad }
                        NumberAnimation { from: 1.2; to: 0.8; duration: 1500; easing.type: Easing.InOutQuad }
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 70; height: 70; radius: 35
                        color: ZqDtColors.border
                        MaterialIcon { anchors.centerIn: parent; name: "self_improvement"; size: 38; color: "white" }
                    }
                }
            }
            Text {
                objectName: "meditationLoadingStage"
                anchors.horizontalCenter: parent.horizontalCenter
                text: controller.loadingStage
                font.family: "Urbanist"
                font.pixelSize: 16
                color: ZqDtColors.textPrimary
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 180; height: 4; radius: 2
                color: Qt.rgba(0.23, 0.51, 0.96, 0.2)
                clip: true
                Rectangle {
                    width: 60; height: 4; radius: 2
                    color: "#60A5FA"
                    NumberAnimation on x { loops: Animation.Infinite; from: -60; to: 180; duration: 1200; running: controller.isLoading }
                }
            }
        }

        // ---- player
        Item {
            id: player
            objectName: "meditationPlayer"
            anchors.fill: parent
            visible: !controller.isLoading && controller.showPlayer && controller.hasSession

            Text {
                id: sessionTitle
                objectName: "meditationSessionTitle"
                anchors { top: parent.top; topMargin: 20; left: parent.left; right: parent.right; leftMargin: 24; rightMargin: 24 }
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: controller.sessionTitle
                font.family: "Urbanist"
                font.pixelSize: 20
                font.bold: true
                color: ZqDtColors.textPrimary
            }

            MeditationTranscript {
                id: transcript
                anchors { top: sessionTitle.bottom; topMargin: 8; left: parent.left; right: parent.right; bottom: controls.top }
                controller: controller
            }

            Column {
                id: controls
                objectName: "meditationControls"
                anchors { bottom: parent.bottom; bottomMargin: 28; horizontalCenter: parent.horizontalCenter }
                spacing: 16
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 28
                    MeditationRoundButton {
                        accessibleName: "Back 10 seconds"
                        objectName: "meditationBack10"
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: "replay_10"
                        diameter: 60
                        fill: ZqDtColors.panelBg
                        ring: ZqDtColors.border
                        glyphColor: ZqDtColors.textPrimary
                        opacity: controller.awaitingStream ? 0.4 : 1
                        action: controller.awaitingStream ? null : () => controller.back10()
                    }
                    ZqHoverable {
                        accessibleName: "Play"
                        checkable: true
                        checked: controller.isPlaying
                        objectName: "meditationPlayPause"
                        width: 88; height: 88; radius: 44
                        action: controller.awaitingStream ? null : () => controller.playPause()
                        Rectangle {
                            anchors.fill: parent
                            radius: 44
                            color: "white"
                            border.color: page.dark ? "#9B9B9B" : "#78787F"
                            border.width: 0.5
                        }
                        ZqSpinner {
                            visible: controller.awaitingStream
                            anchors.centerIn: parent
                            width: 32; height: 32
                            stroke: 3
                            color: ZqDtColors.elevatedBg
                        }
                        MaterialIcon {
                            visible: !controller.awaitingStream
                            anchors.centerIn: parent
                            name: controller.isPlaying ? "pause" : "play_arrow"
                            size: 44
                            color: "#1A1A2E"
                        }
                    }
                    MeditationRoundButton {
                        accessibleName: "Forward 10 seconds"
                        objectName: "meditationForward10"
                        anchors.verticalCenter: parent.verticalCenter
                        glyph: "forward_10"
                        diameter: 60
                        fill: ZqDtColors.panelBg
                        ring: ZqDtColors.border
                        glyphColor: ZqDtColors.textPrimary
                        opacity: controller.awaitingStream ? 0.4 : 1
                        action: controller.awaitingStream ? null : () => controller.forward10()
                    }
                }
                Rectangle {
                    objectName: "meditationProgress"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(player.width - 64, 420)
                    height: 4
                    radius: 2
                    color: ZqDtColors.border
                    Rectangle {
                        width: parent.width * controller.progress
                        height: parent.height
                        radius: 2
                        color: ZqDtColors.accent
                    }
                }
                Text {
                    objectName: "meditationElapsed"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: controller.elapsedText + (controller.lengthText !== "" ? " / " + controller.lengthText : "")
                    font.family: "Urbanist"
                    font.pixelSize: 20
                    font.weight: Font.Medium
                    font.letterSpacing: 2
                    color: ZqDtColors.textPrimary
                }
            }
        }
    }

    DurationSelectorDialog {
        id: durationDialog
        onGenerated: (minutes, focus) => controller.generate(minutes, focus)
    }

    MeditationConfirmDialog {
        id: regenerateDialog
        objectName: "regenerateDialog"
        property string docId: ""
        property string title: ""
        heading: "Replay Meditation"
        message: "Do you want to regenerate \"" + title + "\"?"
        cancelLabel: "Cancel"
        confirmLabel: "Regenerate"
        confirmColor: "#3B82F6"
        onAnswered: yes => { if (yes) controller.regenerate(docId) }
    }

    MeditationConfirmDialog {
        id: endDialog
        objectName: "endSessionDialog"
        heading: "End Session?"
        message: "Are you sure you want to end this meditation session?"
        cancelLabel: "Continue"
        confirmLabel: "End Session"
        cancelColor: "#60A5FA"
        confirmColor: "#E5484D"
        onAnswered: yes => controller.endDialogClosed(yes)
    }
}
