import QtQuick
import Quarnhold

// A thin progress bar: `value` 0..1, or below 0 for one that runs without an end in sight.
Rectangle {
    id: root
    property real value: -1
    implicitHeight: 4
    height: 4
    radius: 2
    clip: true
    color: ZqDtColors.border
    Rectangle {
        id: fill
        height: parent.height
        radius: 2
        color: ZqDtColors.accent
        width: root.value >= 0 ? root.width * Math.min(1, root.value) : root.width * 0.3
        x: root.value >= 0 ? 0 : slide.position
        QtObject { id: slide; property real position: 0 }
        SequentialAnimation on x {
            running: root.value < 0 && root.visible
            loops: Animation.Infinite
            NumberAnimation { from: -root.width * 0.3; to: root.width; duration: 1200 }
        }
    }
}
