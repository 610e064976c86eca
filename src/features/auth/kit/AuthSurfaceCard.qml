import QtQuick
import Quarnhold

// The rounded card that holds a sign-in form: nearly opaque white in the light, the theme's
// card colour seen through in the dark.
Rectangle {
    id: root
    objectName: "authSurfaceCard"
    property real padding: 20
    default property alias content: column.data

    implicitHeight: column.implicitHeight + 2 * padding
    radius: 24
    color: AppThemeService.isLightMode ? Qt.rgba(1, 1, 1, 0.94)
        : Qt.rgba(AppThemeService.cardColor.r, AppThemeService.cardColor.g, AppThemeService.cardColor.b, 0.14)
    border.width: 1
    border.color: AppThemeService.isLightMode ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(1, 1, 1, 0.1)
    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
    layer.effect: ShadowEffect { blur: 24; verticalOffset: 8; color: Qt.rgba(0, 0, 0, 0.08) }

    Column {
        id: column
        x: root.padding
        y: root.padding
        width: root.width - 2 * root.padding
        spacing: 16
    }
}
