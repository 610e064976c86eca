import QtQuick
import Quarnhold

Rectangle {
    id: probe
    width: 200
    height: 120
    color: "white"
    property int taps: 0
    property int innerTaps: 0

    ZqHoverable {
        objectName: "probeSurface"
        x: 20
        y: 20
        width: 100
        height: 40
        action: function() { probe.taps += 1 }
    }

    // A surface with a button of its own, shown while the surface is hovered.
    ZqHoverable {
        id: row
        objectName: "probeRow"
        x: 20
        y: 70
        width: 160
        height: 40
        action: function() { probe.taps += 1 }
        Item {
            width: row.width
            height: row.height
            ZqIconButton {
                objectName: "probeInnerButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: row.hovered
                icon: "visibility"
                action: () => probe.innerTaps += 1
            }
        }
    }
}
