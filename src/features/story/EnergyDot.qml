import QtQuick
import Quarnhold

// The small glowing dot of one energy; screen readers say the energy's name.
Rectangle {
    id: dot
    objectName: "energyDot"
    required property string energy
    readonly property color tint: StoryEnergyInfo.tint(energy)
    width: 8
    height: 8
    radius: 4
    color: tint
    Accessible.name: StoryEnergyInfo.label(energy)
    Rectangle {
        anchors.centerIn: parent
        width: 12
        height: 12
        radius: 6
        z: -1
        color: Qt.rgba(dot.tint.r, dot.tint.g, dot.tint.b, 0.35)
    }
}
