import QtQuick
import Quarnhold

// A Material icon by its identifier, drawn from the embedded icon fonts.
Text {
    property string name: ""
    property real size: 24

    text: MaterialGlyph.ligature(name)
    font.family: MaterialGlyph.family(name)
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
