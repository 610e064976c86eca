import QtQuick
import Quarnhold

// A small frosted round button holding one glyph: an icon by name, or a letter mark; `label`
// is what it is called for the keyboard and assistive technology. The press area sits beside
// the glass, not in it, so that the focus ring is not clipped to the glass's outline.
Item {
    id: root
    property string icon: ""
    property string mark: ""
    property string label: ""
    property real radius: 26
    signal tapped()

    width: 52
    height: 52
    scale: press.pressed ? 0.94 : 1

    GlassCard {
        anchors.fill: parent
        radius: root.radius

        MaterialIcon {
            visible: root.icon !== ""
            x: (root.width - width) / 2
            y: (root.height - height) / 2
            name: root.icon
            size: 22
            color: AuthPalette.of(AppThemeService.isLightMode).primaryText
        }
        Text {
            visible: root.mark !== ""
            width: root.width
            height: root.height
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: root.mark
            font.pixelSize: 22
            font.bold: true
            color: AuthPalette.of(AppThemeService.isLightMode).primaryText
        }
    }
    ZqPressArea { id: press; anchors.fill: parent; name: root.label; ringRadius: root.radius; onClicked: root.tapped() }
}
