import QtQuick
import Quarnhold

// The dot before a step: a pulsing blue while pending (it rests after two minutes), the
// failure colour for a failed step, a faint ink otherwise.
Item {
    id: dot
    objectName: "stateDot"
    property bool pending: false
    property bool failed: false
    width: 5
    height: 5

    GatedLoopItem {
        id: loop
        anchors.fill: parent
        period: 1600
        reverse: true
        maxRun: 120000
        restValue: 0
        visible: dot.pending
    }
    Rectangle {
        anchors.centerIn: parent
        width: 5
        height: 5
        radius: 2.5
        readonly property real t: dot.pending ? loop.t : 0
        scale: 1 - 0.22 * t
        opacity: 1 - 0.6 * t
        color: dot.pending ? "#6EA8FE" : dot.failed ? TurnInks.failedInk : TurnInks.faded(TurnInks.dotBase, 0.35)
    }
}
