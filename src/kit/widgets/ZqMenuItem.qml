import QtQuick
import Quarnhold

// An entry of a ZqMenu: a glyph and a label, read as a menu item named by its label; `action`
// runs on a click, Return, Space or a screen reader's press.
ZqHoverable {
    id: entry
    objectName: "zqMenuItem"
    property string icon
    property string label
    property color tint: ZqDtColors.textPrimary
    property color iconTint: tint

    accessibleName: label
    accessibleRole: Accessible.MenuItem
    width: parent ? parent.width : 200
    implicitHeight: 34
    radius: 6
    Row {
        x: 10
        height: entry.height
        spacing: 10
        ZqGlyph { visible: entry.icon !== ""; name: entry.icon; size: 16; color: entry.iconTint; anchors.verticalCenter: parent.verticalCenter }
        Text { text: entry.label; font: ZqDtText.body.font; color: entry.tint; anchors.verticalCenter: parent.verticalCenter }
    }
}
