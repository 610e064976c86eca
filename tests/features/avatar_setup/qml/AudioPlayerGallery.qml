import QtQuick
import Quarnhold

// The recording player as the entry reading sets it: in a glass card on the page.
Rectangle {
    id: page
    required property string audioUrl
    width: 400
    height: 220
    color: AppThemeService.scaffoldBackground
    ThemedBackground { anchors.fill: parent }
    GlassCard {
        x: 24
        y: 24
        width: parent.width - 48
        radius: 16
        padding: 12
        AudioPlayerWidget {
            width: page.width - 48 - 24
            audioUrl: page.audioUrl
        }
    }
}
