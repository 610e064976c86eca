import QtQuick
import Qt5Compat.GraphicalEffects as GE
import Quarnhold

// A shimmer sweep over its content (a line of text, a placeholder box): the content's shape
// filled with baseColor, with a highlightColor band crossing it once per period. Driven by a
// gated loop (1600 ms, 120 s at most), so it rests in baseColor when hidden, covered, off
// screen, in the background or with reduced motion.
Item {
    id: root
    objectName: "gatedShimmer"

    required property color baseColor
    required property color highlightColor
    property int period: 1600
    property alias routeCurrent: loop.routeCurrent
    default property alias content: child.data

    readonly property alias t: loop.t
    readonly property alias running: loop.running
    readonly property alias finished: loop.finished
    readonly property real shift: loop.shimmerShift(loop.t, width)
    readonly property bool effects: GraphicsInfo.api !== GraphicsInfo.Software

    implicitWidth: child.childrenRect.width
    implicitHeight: child.childrenRect.height

    GatedLoopItem {
        id: loop
        objectName: "gatedShimmerLoop"
        anchors.fill: parent
        period: root.period
        reverse: false
        fps: 30
        maxRun: 120000
        restValue: 0
    }

    Item {
        id: child
        anchors.fill: parent
        // The content is drawn only through the gradient (without shaders: as it is).
        visible: !root.effects
    }

    GE.LinearGradient {
        objectName: "gatedShimmerGradient"
        anchors.fill: parent
        visible: root.effects
        source: root.effects ? child : null
        start: Qt.point(root.shift, root.height / 2)
        end: Qt.point(root.width + root.shift, root.height / 2)
        gradient: Gradient {
            GradientStop { position: 0.35; color: root.baseColor }
            GradientStop { position: 0.5; color: root.highlightColor }
            GradientStop { position: 0.65; color: root.baseColor }
        }
    }
}
