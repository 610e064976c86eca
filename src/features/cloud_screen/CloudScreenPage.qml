import QtQuick
import QtQuick.Layouts
import QtMultimedia
import Quarnhold

// Another of the person's computers, live: the top bar (or the floating bar in full screen),
// the video with the pointer, touch and keyboard wired to the remote computer, the speech pill,
// the screen picker, and the connection panel while it is not live.
Rectangle {
    id: page
    objectName: "cloudScreenPage"
    property var computer: ({})
    signal closeRequested()
    // Without a GPU the video item draws nothing: the frames are painted instead.
    readonly property bool softwareScene: GraphicsInfo.api === GraphicsInfo.Software

    color: screen.immersive ? "black" : "#0B0D10"

    CloudScreenController {
        id: screen
        computer: page.computer
        videoSink: page.softwareScene ? frameView.videoSink : video.videoSink
        onToast: (text, seconds) => toast.show(text, seconds)
    }
    Component.onCompleted: { keyboard.forceActiveFocus(); screen.start() }
    Component.onDestruction: screen.dispose()

    function leave() {
        screen.dispose()
        page.closeRequested()
    }

    // The top bar (not in full screen).
    Rectangle {
        id: bar
        objectName: "cloudScreenBar"
        visible: !screen.immersive
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: visible ? 52 : 0
        color: "#14171C"
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 8

            CloudScreenBarButton {
                objectName: "cloudScreenClose"
                icon: "close_rounded"
                label: "Close"
                onTapped: page.leave()
            }
            Column {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "cloudScreenTitle"
                    width: parent.width
                    text: screen.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: ZqDtText.bodyStrong.font
                    color: "white"
                }
                Row {
                    spacing: 6
                    width: parent.width
                    CloudScreenLiveDot { anchors.verticalCenter: parent.verticalCenter; live: screen.live }
                    Text {
                        objectName: "cloudScreenStatus"
                        width: parent.width - 14
                        text: screen.statusLine
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: ZqDtText.caption.font
                        color: Qt.rgba(1, 1, 1, 0.6)
                    }
                }
            }
            CloudScreenBarButton {
                objectName: "cloudScreenChooseSource"
                visible: screen.canChooseSource
                icon: "desktop_windows_rounded"
                label: "Choose screen"
                onTapped: picker.open()
            }
            CloudScreenBarButton {
                objectName: "cloudScreenMic"
                icon: screen.speaking ? "mic_rounded" : "mic_none_rounded"
                filled: screen.speaking
                label: screen.micLabel
                name: "Speak to the computer"
                checkable: true
                checked: screen.speaking
                onTapped: screen.toggleSpeak()
            }
            CloudScreenBarButton {
                objectName: "cloudScreenFullScreen"
                icon: "fullscreen_rounded"
                label: "Full screen (F11)"
                onTapped: { screen.setImmersive(true); keyboard.forceActiveFocus() }
            }
        }
    }

    // The video area.
    Item {
        id: area
        objectName: "cloudScreenArea"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        anchors.margins: screen.immersive ? 0 : 12

        // The picture's rectangle: the video's shape fitted into the area, or all of it.
        readonly property real aspect: screen.frameWidth > 0 && screen.frameHeight > 0 ? screen.frameWidth / screen.frameHeight : 0
        readonly property rect videoRect: {
            if (aspect <= 0) return Qt.rect(0, 0, width, height)
            const w = Math.min(width, height * aspect)
            const h = w / aspect
            return Qt.rect((width - w) / 2, (height - h) / 2, w, h)
        }

        Rectangle {
            id: frame
            objectName: "cloudScreenFrame"
            x: area.videoRect.x
            y: area.videoRect.y
            width: area.videoRect.width
            height: area.videoRect.height
            color: "black"
            radius: screen.immersive ? 0 : 18
            border.width: screen.immersive ? 0 : 1
            border.color: screen.live ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.7) : Qt.rgba(1, 1, 1, 0.08)
            clip: true
            onWidthChanged: screen.setAreaSize(width, height)
            onHeightChanged: screen.setAreaSize(width, height)

            Item {
                anchors.fill: parent
                anchors.margins: screen.immersive ? 0 : 1
                clip: true
                Item {
                    id: zoomed
                    width: parent.width
                    height: parent.height
                    readonly property point offset: screen.zoomOffset(width, height)
                    transform: [
                        Scale { origin.x: zoomed.width / 2; origin.y: zoomed.height / 2; xScale: screen.zoom; yScale: screen.zoom },
                        Translate { x: zoomed.offset.x; y: zoomed.offset.y }
                    ]
                    VideoOutput {
                        id: video
                        objectName: "cloudScreenVideo"
                        visible: !page.softwareScene
                        anchors.fill: parent
                        fillMode: VideoOutput.PreserveAspectFit
                    }
                    RemoteFrameView {
                        id: frameView
                        objectName: "cloudScreenFrames"
                        visible: page.softwareScene
                        anchors.fill: parent
                    }
                }
            }

            // Mouse and trackpad: moves, presses with their buttons and modifiers, the wheel.
            MouseArea {
                // The other computer's pointer: moves, presses and the wheel go there, not to this app.
                Accessible.ignored: true
                id: pointer
                objectName: "cloudScreenPointer"
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.AllButtons
                onPressed: m => { keyboard.forceActiveFocus(); screen.pointerEvent(0, m.x, m.y, width, height, 0, m.buttons, m.modifiers) }
                onReleased: m => screen.pointerEvent(m.buttons === 0 ? 2 : 1, m.x, m.y, width, height, 0, m.buttons, m.modifiers)
                onPositionChanged: m => screen.pointerEvent(pressed ? 1 : 4, m.x, m.y, width, height, 0, m.buttons, m.modifiers)
                onCanceled: screen.pointerEvent(3, mouseX, mouseY, width, height, 0, 0, 0)
                onWheel: w => screen.wheelEvent(w.x, w.y, width, height, w.angleDelta.x, w.angleDelta.y,
                                                w.pixelDelta.x, w.pixelDelta.y, w.modifiers, 0)
            }
            // Touch screens: the fingers drive the remote cursor like a touchpad.
            MultiPointTouchArea {
                objectName: "cloudScreenTouch"
                anchors.fill: parent
                mouseEnabled: false
                onPressed: points => { for (let i = 0; i < points.length; ++i) screen.touchDown(points[i].pointId, points[i].x, points[i].y, Date.now()) }
                onUpdated: points => { for (let i = 0; i < points.length; ++i) screen.touchMove(points[i].pointId, points[i].x, points[i].y) }
                onReleased: points => { for (let i = 0; i < points.length; ++i) screen.touchUp(points[i].pointId, Date.now()) }
                onCanceled: points => { for (let i = 0; i < points.length; ++i) screen.touchCancel(points[i].pointId) }
            }
        }

        // The keys go to the remote computer while the picture has the focus.
        Item {
            id: keyboard
            objectName: "cloud-screen-keyboard"
            focus: true
            Keys.onPressed: event => {
                event.accepted = screen.keyEvent(event.key, event.text, event.modifiers, event.isAutoRepeat, false)
            }
        }

        // While not live: a veil and the connection panel.
        Rectangle {
            objectName: "cloudScreenVeil"
            visible: !screen.live
            x: frame.x
            y: frame.y
            width: frame.width
            height: frame.height
            radius: frame.radius
            color: Qt.rgba(0, 0, 0, 0.55)

            CloudScreenConnectionPanel {
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 320)
                opening: screen.opening
                reconnecting: screen.reconnecting
                title: screen.panelTitle
                detail: screen.panelSubtitle
                onReconnect: screen.reconnect()
            }
        }

        // In full screen: the floating bar, and the handle that brings it back.
        CloudScreenImmersiveBar {
            objectName: "cloudScreenImmersiveBar"
            visible: screen.immersive
            anchors.top: parent.top
            anchors.topMargin: 10
            anchors.horizontalCenter: parent.horizontalCenter
            opacity: screen.controlsShown ? 1 : 0
            enabled: screen.controlsShown
            Behavior on opacity { NumberAnimation { duration: 220 } }
            live: screen.live
            status: screen.statusLine
            canChoose: screen.canChooseSource
            speaking: screen.speaking
            micLabel: screen.micLabel
            onChoose: picker.open()
            onLeave: { screen.setImmersive(false); keyboard.forceActiveFocus() }
            onMic: screen.toggleSpeak()
            onEntered: screen.holdControls()
            onExited: screen.armControlHide()
        }
        Item {
            objectName: "cloudScreenHandle"
            visible: screen.immersive && !screen.controlsShown
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 10
            Rectangle { anchors.centerIn: parent; width: 44; height: 5; radius: 2.5; color: Qt.rgba(1, 1, 1, 0.5) }
            MouseArea {
                // Hovering or tapping the handle wakes the controls: not a control itself.
                Accessible.ignored: true
                anchors.fill: parent
                hoverEnabled: true
                // Not while the handle is being shown: a pointer resting where it appears would
                // wake the controls inside that change, a binding loop on its visibility.
                onEntered: Qt.callLater(screen.wakeControls)
                onClicked: screen.wakeControls()
            }
        }

        // Speaking to the computer: the words as they are heard, then typed there.
        CloudScreenSpeechPill {
            objectName: "cloudScreenSpeechPill"
            visible: screen.speaking
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 4
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width - 24, 720)
            words: screen.speechWords
            placeholder: screen.speechPlaceholder
            listening: screen.listening
            finishing: screen.finishing
            onCancel: screen.cancelSpeech()
            onInsert: screen.finishSpeech(false)
            onSend: screen.finishSpeech(true)
        }
    }

    CloudScreenSourcePicker {
        id: picker
        anchors.fill: parent
        sources: screen.sources
        currentId: screen.sourceId
        onPicked: id => { screen.pickSource(id); keyboard.forceActiveFocus() }
    }

    // Short messages over the page.
    Rectangle {
        id: toast
        objectName: "cloudScreenToast"
        function show(text, seconds) {
            toastText.text = text
            visible = true
            toastTimer.interval = seconds * 1000
            toastTimer.restart()
        }
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: screen.speaking ? 96 : 28
        width: Math.min(toastText.implicitWidth + 32, parent.width - 48)
        height: toastText.implicitHeight + 20
        radius: 10
        color: "#23272F"
        border.color: Qt.rgba(1, 1, 1, 0.1)
        Text {
            id: toastText
            objectName: "cloudScreenToastText"
            anchors.centerIn: parent
            width: parent.width - 32
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font: ZqDtText.body.font
            color: "white"
        }
        Timer { id: toastTimer; onTriggered: toast.visible = false }
    }
}
