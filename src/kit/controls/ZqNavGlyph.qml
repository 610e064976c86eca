import QtQuick
import Quarnhold

// A navigation glyph from the application's own outlines ("lotus"); an empty box for any other key.
Item {
    id: root
    objectName: "zqNavGlyph"
    required property string glyph
    property real size: 24
    property color color: AppThemeService.textPrimary
    property real strokeWidth: 2

    width: size
    height: size

    SvgGlyphItem {
        objectName: "zqNavGlyphPaint"
        anchors.fill: parent
        svg: GlyphCatalog.navSvg(root.glyph, root.strokeWidth)
        color: root.color
    }
}
