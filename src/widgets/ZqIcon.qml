import QtQuick
import Quarnhold

// An inline stroke icon from the caller's outline (the inner elements of a 24-unit box); the
// stroke thins as the icon grows.
Item {
    id: root
    objectName: "zqIcon"
    required property string outline
    property real size: 20
    property color color: AppThemeService.textPrimary

    width: size
    height: size

    ZqGlyphItem {
        objectName: "zqIconPaint"
        anchors.fill: parent
        outline: root.outline
        color: root.color
    }
}
