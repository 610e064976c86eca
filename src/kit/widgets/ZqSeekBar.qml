import QtQuick
import Quarnhold

// A thin bar showing a fraction that a click or a horizontal drag sets. It thickens and shows
// a knob under the pointer. `interactive` is the bar's enabled flag (Item.enabled would also
// switch off the hover that a disabled bar keeps).
Item {
    id: root
    objectName: "zqSeekBar"

    required property real value
    property real barHeight: 4
    property real activeBarHeight: 6
    property bool interactive: true

    // Every click and drag movement; once more with changeEnd when a click or drag ends.
    signal changed(real fraction)
    signal changeEnd(real fraction)

    readonly property alias hovered: bar.hovered
    readonly property alias dragging: bar.dragging
    readonly property alias display: bar.display
    readonly property alias thickness: bar.thickness
    readonly property alias knobShown: bar.knobShown

    implicitHeight: 18
    height: 18

    // For the keyboard and a screen reader it is a slider: the arrows step by a twentieth.
    property string name: "Position"
    function step(by) {
        const to = Math.max(0, Math.min(1, root.value + by))
        root.changed(to)
        root.changeEnd(to)
    }
    activeFocusOnTab: interactive
    Accessible.role: Accessible.Slider
    Accessible.name: name
    Accessible.focusable: true
    Accessible.onIncreaseAction: root.step(0.05)
    Accessible.onDecreaseAction: root.step(-0.05)
    Keys.onRightPressed: root.step(0.05)
    Keys.onLeftPressed: root.step(-0.05)
    ZqFocusRing { targetRadius: root.height / 2 }

    ZqSeekBarController {
        id: bar
        value: root.value
        barHeight: root.barHeight
        activeBarHeight: root.activeBarHeight
        enabled: root.interactive
        onChanged: fraction => root.changed(fraction)
        onChangeEnd: fraction => root.changeEnd(fraction)
    }

    ZqSeekBarItem {
        objectName: "zqSeekBarPaint"
        anchors.fill: parent
        progress: bar.display
        thickness: bar.thickness
        knobShown: bar.knobShown
        trackColor: ZqDtColors.borderStrong
        fillColor: ZqDtColors.accent
        knobColor: ZqDtColors.textPrimary
    }

    MouseArea {
        id: area
        objectName: "zqSeekBarArea"
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        cursorShape: bar.handCursor ? Qt.PointingHandCursor : Qt.ArrowCursor
        property real pressX: 0
        property bool moved: false

        onEntered: bar.hovered = true
        onExited: bar.hovered = false
        onPressed: mouse => { pressX = mouse.x; moved = false }
        onPositionChanged: mouse => {
            if (!pressed) return
            if (!moved && Math.abs(mouse.x - pressX) < Qt.styleHints.startDragDistance) return
            if (!moved) { moved = true; bar.dragStart(mouse.x, root.width) }
            else bar.dragUpdate(mouse.x, root.width)
        }
        onReleased: {
            if (moved) bar.dragEnd(root.width)
            else bar.tapDown(pressX, root.width)
            moved = false
        }
        onCanceled: {
            if (moved) bar.dragEnd(root.width)
            moved = false
        }
    }
}
