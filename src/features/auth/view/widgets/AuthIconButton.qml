import QtQuick
import Quarnhold

// A small frosted round button holding one glyph: an icon by name, or a letter mark.
GlassCard {
    id: root
    property string icon: ""
    property string mark: ""
    signal tapped()

    width: 52
    height: 52
    radius: 26
    scale: tap.pressed ? 0.94 : 1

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
    TapHandler { id: tap; onTapped: root.tapped() }
}
