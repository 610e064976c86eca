import QtQuick
import QtQuick.Layouts
import QtMultimedia
import Quarnhold

// Another of the person's computers, live: the top bar, the video with the pointer and the
// keyboard wired to the remote computer, and the connection panel while it is not live.
Rectangle {
    id: page
    objectName: "cloudScreenPage"
    property var computer: ({})
    property bool immersive: false
    signal closeRequested()

    color: immersive ? "black" : "#0B0D10"
    focus: true

    CloudScreenController {
        id: screen
        computer: page.computer
        videoSink: video.videoSink
    }
    Component.onCompleted: screen.start()
    Component.onDestruction: screen.dispose()

    function leave() {
        screen.dispose()
        page.closeRequested()
    }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_F11) {
            page.immersive = !page.immersive
            event.accepted = true
            return
        }
        event.accepted = screen.keyPressed(event.key, event.text, event.modifiers)
    }

    // The top bar (not in full screen).
    Rectangle {
        id: bar
        objectName: "cloudScreenBar"
        visible: !page.immersive
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: visible ? 52 : 0
        color: ZqDtColors.panelBg
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: ZqDtColors.border }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 10

            ZqIconButton {
                objectName: "cloudScreenClose"
                icon: "close_rounded"
                tooltip: "Close"
                action: () => page.leave()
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
                    color: ZqDtColors.textPrimary
                }
                Row {
                    spacing: 6
                    width: parent.width
                    Rectangle {
                        objectName: "cloudScreenLiveDot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 8
                        radius: 4
                        color: screen.live ? "#2ECC71" : ZqDtColors.textTertiary
                    }
                    Text {
                        objectName: "cloudScreenStatus"
                        width: parent.width - 14
                        text: screen.statusLine
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: ZqDtText.caption.font
                        color: ZqDtText.caption.color
                    }
                }
            }
            ZqIconButton {
                objectName: "cloudScreenFullScreen"
                icon: "fullscreen_rounded"
                tooltip: "Full screen (F11)"
                action: () => page.immersive = true
            }
        }
    }

    // The video area.
    Item {
        id: area
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        anchors.margins: page.immersive ? 0 : 12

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
            radius: page.immersive ? 0 : 18
            border.width: page.immersive ? 0 : 1
            border.color: screen.live ? ZqDtColors.accent : Qt.rgba(1, 1, 1, 0.08)
            clip: true

            VideoOutput {
                id: video
                objectName: "cloudScreenVideo"
                anchors.fill: parent
                anchors.margins: page.immersive ? 0 : 1
                fillMode: VideoOutput.PreserveAspectFit
            }

            // Mouse and trackpad: the remote pointer follows; presses, releases and the wheel go through.
            MouseArea {
                objectName: "cloudScreenPointer"
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton | Qt.RightButton | Qt.MiddleButton
                function fx(m) { return width > 0 ? m.x / width : 0.5 }
                function fy(m) { return height > 0 ? m.y / height : 0.5 }
                function xButton(b) { return b === Qt.RightButton ? 3 : b === Qt.MiddleButton ? 2 : 1 }
                onPressed: m => { page.forceActiveFocus(); screen.pointer(fx(m), fy(m), 0, xButton(m.button)) }
                onReleased: m => screen.pointer(fx(m), fy(m), 1, xButton(m.button))
                onPositionChanged: m => screen.pointer(fx(m), fy(m), 2, 1)
                onWheel: w => screen.scroll(fx(w), fy(w), -w.angleDelta.y, -w.angleDelta.x)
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

            Rectangle {
                objectName: "cloudScreenPanel"
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 380)
                height: panelColumn.implicitHeight + 40
                radius: 14
                color: ZqDtColors.elevatedBg
                border.color: ZqDtColors.border

                Column {
                    id: panelColumn
                    anchors.centerIn: parent
                    width: parent.width - 40
                    spacing: 10
                    Text {
                        objectName: "cloudScreenPanelTitle"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: screen.panelTitle
                        font: ZqDtText.title.font
                        color: ZqDtColors.textPrimary
                    }
                    Text {
                        objectName: "cloudScreenPanelSubtitle"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: screen.panelSubtitle
                        font: ZqDtText.body.font
                        color: ZqDtColors.textSecondary
                    }
                    ZqButton {
                        objectName: "cloudScreenReconnect"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: screen.ended
                        label: "Reconnect"
                        busy: screen.reconnecting
                        action: () => screen.reconnect()
                    }
                }
            }
        }

        // In full screen: the way back.
        ZqIconButton {
            objectName: "cloudScreenLeaveFullScreen"
            visible: page.immersive
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.topMargin: 8
            icon: "fullscreen_exit_rounded"
            tooltip: "Leave full screen"
            action: () => page.immersive = false
        }
    }
}
