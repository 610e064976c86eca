import QtQuick
import Quarnhold

// The thin progress bar of a reel: a tap seeks, a drag pauses, seeks and plays again on release.
Item {
    id: bar
    property real fraction: 0
    signal seek(real fraction)
    signal dragStarted()
    signal dragEnded()
    height: 40
    readonly property bool light: ZqDtColors.light

    // The keyboard and screen readers: a slider, the arrows step it by a twentieth.
    activeFocusOnTab: true
    Accessible.role: Accessible.Slider
    Accessible.name: "Seek"
    Accessible.focusable: true
    Keys.onLeftPressed: bar.seek(Math.max(0, bar.fraction - 0.05))
    Keys.onRightPressed: bar.seek(Math.min(1, bar.fraction + 0.05))
    ZqFocusRing {}

    Rectangle {
        id: track
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width; height: 3; radius: 1.5
        color: bar.light ? "#9E9E9E" : "#BDBDBD"
        opacity: 0.6
    }
    // The soft cyan glow around the played part.
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        x: -2
        width: parent.width * bar.fraction + 4; height: 7; radius: 3.5
        visible: bar.fraction > 0
        color: Qt.rgba(0x18 / 255, 1, 1, 0.22)
    }
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width * bar.fraction; height: 3; radius: 1.5
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#7C4DFF" }
            GradientStop { position: 1; color: "#18FFFF" }
        }
    }
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: 1
        x: parent.width * bar.fraction - 4
        width: 8; height: 8; radius: 4
        color: Qt.rgba(0, 0, 0, 0.25)
    }
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        x: parent.width * bar.fraction - 4
        width: 8; height: 8; radius: 4
        color: bar.light ? "#1A1A2E" : "white"
    }
    MouseArea {
        anchors.fill: parent
        property bool dragging: false
        function fractionAt(x) { return width > 0 ? Math.max(0, Math.min(1, x / width)) : 0 }
        onPressed: (mouse) => bar.seek(fractionAt(mouse.x))
        onPositionChanged: (mouse) => {
            if (!pressed) return
            if (!dragging) {
                dragging = true
                bar.dragStarted()
            }
            bar.seek(fractionAt(mouse.x))
        }
        onReleased: {
            if (dragging) {
                dragging = false
                bar.dragEnded()
            }
        }
    }
}
