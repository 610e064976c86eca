import QtQuick
import Quarnhold

// A one-line title that runs sideways when it is wider than its box.
Item {
    id: marquee
    property string text: ""
    clip: true
    readonly property bool needsScroll: probe.implicitWidth > width
    Text { id: probe; visible: false; text: marquee.text; font.family: "Poppins"; font.pixelSize: 11; font.weight: Font.Medium }
    Text {
        visible: !marquee.needsScroll
        width: marquee.width
        text: marquee.text
        elide: Text.ElideRight
        color: "white"
        font: probe.font
    }
    Row {
        id: running
        visible: marquee.needsScroll
        spacing: 20
        Text { text: marquee.text; color: "white"; font: probe.font }
        Text { text: marquee.text; color: "white"; font: probe.font }
        NumberAnimation on x {
            running: marquee.needsScroll && marquee.visible
            from: 0
            to: -(probe.implicitWidth + 20)
            duration: Math.max(1, marquee.text.length * 150)
            loops: Animation.Infinite
        }
    }
}
