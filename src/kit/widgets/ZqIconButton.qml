import QtQuick
import Quarnhold

// A square glyph button; danger stays red whatever else applies.
ZqHoverable {
    id: root
    objectName: "zqIconButton"
    property string icon: ""
    property real size: 30
    property real iconSize: 16
    property var color: undefined
    property bool active: false
    property bool danger: false
    readonly property color glyphColor: ZqSurfaceRules.iconButtonGlyph(danger, active, color, action !== null,
        ZqDtColors.accent, ZqDtColors.textSecondary, ZqDtColors.textTertiary)

    radius: 6
    hoverColor: ZqSurfaceRules.iconButtonHover(danger, ZqDtColors.hover)
    clickable: action !== null
    implicitWidth: size
    implicitHeight: size

    Item {
        width: root.size
        height: root.size
        ZqGlyph {
            objectName: "zqIconButtonGlyph"
            anchors.centerIn: parent
            name: root.icon
            size: root.iconSize
            color: root.glyphColor
        }
    }
}
