import QtQuick
import QtQuick.Shapes
import Quarnhold

// A small indeterminate arc spinner.
Item {
    id: root
    property color color: "white"
    property real stroke: 2
    implicitWidth: 13
    implicitHeight: 13

    ClippedShape {
        anchors.fill: parent
        RotationAnimator on rotation { from: 0; to: 360; duration: 900; loops: Animation.Infinite; running: root.visible }
        ShapePath {
            strokeColor: root.color
            strokeWidth: root.stroke
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: root.width / 2; centerY: root.height / 2
                radiusX: root.width / 2 - root.stroke / 2; radiusY: radiusX
                startAngle: 0; sweepAngle: 270
            }
        }
    }
}
