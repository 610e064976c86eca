import QtQuick
import Quarnhold

// An information box in the accent's wash.
Rectangle {
    id: banner
    objectName: "sheetBanner"
    property string icon: "info"
    property string text: ""

    width: parent ? parent.width : 400
    implicitHeight: Math.max(row.implicitHeight, 20) + 24
    height: implicitHeight
    radius: 14
    color: SheetKit.alpha(SheetKit.accent, 0.09)
    border.width: 1
    border.color: SheetKit.alpha(SheetKit.accent, 0.22)
    Row {
        id: row
        x: 12
        y: 12
        width: banner.width - 24
        spacing: 10
        MaterialIcon {
            id: glyph
            name: banner.icon
            size: 18
            color: SheetKit.accent
        }
        Text {
            width: row.width - glyph.width - row.spacing
            text: banner.text
            wrapMode: Text.WordWrap
            font.family: "Poppins"
            font.pixelSize: 12
            lineHeight: 1.4
            color: SheetKit.muted
        }
    }
}
