import QtQuick
import Quarnhold

// The outer box of a chat card: white to a faint blue-grey in light, a whisper of white in
// dark, a thin border, rounded corners and the soft shadow. A card that clips its content goes
// without the shadow, which would be cut off at its edge.
Rectangle {
    id: surface
    readonly property bool surfaceLight: AppThemeService.isLightMode

    radius: 14
    gradient: Gradient {
        GradientStop { position: 0; color: surface.surfaceLight ? "#FFFFFF" : Qt.rgba(1, 1, 1, 0.05) }
        GradientStop { position: 1; color: surface.surfaceLight ? "#F7F9FD" : Qt.rgba(1, 1, 1, 0.02) }
    }
    border.width: 1
    border.color: surfaceLight ? Qt.rgba(0x0F / 255, 0x17 / 255, 0x2A / 255, 0.1) : Qt.rgba(1, 1, 1, 0.09)

    ZqCardShadow {
        cornerRadius: surface.radius
        visible: GraphicsInfo.api !== GraphicsInfo.Software && !surface.clip
    }
}
