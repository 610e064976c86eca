import QtQuick
import Quarnhold

// A pulsing loop in a scrolled list, and a shimmer beside it.
Rectangle {
    width: 300
    height: 200
    color: "#101418"

    Item {
        id: page
        objectName: "probePage"
        width: 200
        height: 200
        Flickable {
            objectName: "probeList"
            width: 200
            height: 200
            contentWidth: 200
            contentHeight: 2000
            GatedLoopItem {
                objectName: "probeLoop"
                y: 50
                width: 40
                height: 20
                period: 900
                reverse: true
                maxRun: 120000
                restValue: 1
            }
        }
    }

    GatedShimmer {
        objectName: "probeShimmer"
        x: 210
        y: 20
        width: 80
        height: 16
        baseColor: "#6B6B6B"
        highlightColor: "#1A1A2E"
        Rectangle { width: 80; height: 16; radius: 4; color: "white" }
    }
}
