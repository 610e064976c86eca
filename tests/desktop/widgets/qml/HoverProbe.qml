import QtQuick
import Quarnhold

Rectangle {
    id: probe
    width: 200
    height: 120
    color: "white"
    property int taps: 0

    ZqHoverable {
        objectName: "probeSurface"
        x: 20
        y: 20
        width: 100
        height: 40
        action: function() { probe.taps += 1 }
    }
}
