import QtQuick
import Quarnhold

// The soft shadow under a chat card's outer box. Put it inside the card: it fills the card and
// draws beneath it. The software renderer has no shader effects, so there the card has none.
Rectangle {
    id: shade
    objectName: "zqCardShadow"
    property real cornerRadius: 14
    readonly property var shadow: ZqCardKit.cardShadow(AppThemeService.isLightMode)

    anchors.fill: parent
    z: -1
    radius: cornerRadius
    color: "black"
    visible: GraphicsInfo.api !== GraphicsInfo.Software
    layer.enabled: visible
    layer.effect: ShadowEffect {
        drawsSource: false
        blur: shade.shadow.blur
        verticalOffset: shade.shadow.y
        color: shade.shadow.color
    }
}
