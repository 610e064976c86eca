import QtQuick
import Quarnhold

// A page that names its background as the backdrop of the glass on it, with a card nested
// inside its layout and one that names a backdrop of its own.
Item {
    width: 300
    height: 200
    readonly property Item glassBackdrop: background
    Rectangle { id: background; objectName: "pageBackground"; anchors.fill: parent; color: "#335577" }
    Rectangle { id: other; objectName: "otherBackground"; width: 10; height: 10 }
    Column {
        y: 20
        Item {
            width: 200
            height: 60
            GlassCard { objectName: "nestedCard"; width: 200; height: 60 }
        }
        GlassCard { objectName: "ownBackdropCard"; width: 200; height: 60; backdrop: other }
    }
}
