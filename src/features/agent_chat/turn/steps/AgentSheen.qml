import QtQuick
import QtQuick.Shapes
import Quarnhold

// Work in progress: a faint diagonal light band sliding across the area once every 1.6 s.
// Driven by a gated loop, so it rests one width to the left (outside the area) when hidden,
// off screen, in the background, with reduced motion, or after two minutes.
Item {
    id: sheen
    objectName: "agentSheen"
    property alias routeCurrent: loop.routeCurrent
    readonly property alias t: loop.t
    readonly property alias running: loop.running
    // (2t − 1) widths: −1 at rest, crossing the area as t runs to 1.
    readonly property real offset: (2 * loop.t - 1) * width

    clip: true

    GatedLoopItem {
        id: loop
        objectName: "agentSheenLoop"
        anchors.fill: parent
        period: 1600
        reverse: false
        fps: 30
        maxRun: 120000
        restValue: 0
    }

    ClippedShape {
        objectName: "agentSheenBand"
        x: sheen.offset
        width: sheen.width
        height: sheen.height
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: sheen.width; y2: sheen.height
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0) }
                GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0.10) }
                GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
            }
            startX: 0; startY: 0
            PathLine { x: sheen.width; y: 0 }
            PathLine { x: sheen.width; y: sheen.height }
            PathLine { x: 0; y: sheen.height }
            PathLine { x: 0; y: 0 }
        }
    }
}
