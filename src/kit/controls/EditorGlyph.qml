import QtQuick
import Quarnhold

// The stroke glyph of an editor surface in one colour; an empty box for any other key.
Item {
    id: root
    objectName: "editorGlyph"
    required property string surface
    property real size: 15
    property color color: AppThemeService.textPrimary

    readonly property bool isEditorSurface: GlyphCatalog.isEditorSurface(surface)
    width: size
    height: size

    SvgGlyphItem {
        objectName: "editorGlyphPaint"
        anchors.fill: parent
        svg: GlyphCatalog.editorSvg(root.surface)
        color: root.color
    }
}
