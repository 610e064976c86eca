import QtQuick
import Quarnhold

// A social platform's logo in its brand colour: the Font Awesome glyph at 0.92 of the size,
// or for the product's own feed its logo image (a filled circle of 0.7 when there is none).
Item {
    id: root
    objectName: "platformLogo"
    required property string platform
    property real size: 18
    property bool dimmed: false

    readonly property var icon: GlyphCatalog.platformIcon(platform)
    readonly property bool hasIcon: icon.text !== undefined
    readonly property color logoColor: GlyphCatalog.platformColor(platform, AppThemeService.isLightMode,
                                                                  AppThemeService.colorTheme)
    readonly property string logoSource: hasIcon ? "" : GlyphCatalog.logoSource()

    width: size
    height: size
    opacity: GlyphCatalog.platformOpacity(dimmed)

    Text {
        objectName: "platformLogoIcon"
        visible: root.hasIcon
        anchors.centerIn: parent
        text: root.hasIcon ? root.icon.text : ""
        font.family: root.hasIcon ? root.icon.family : ""
        font.weight: root.hasIcon ? root.icon.weight : Font.Normal
        font.pixelSize: root.size * 0.92
        color: root.logoColor
        renderType: Text.QtRendering
    }

    Image {
        id: image
        objectName: "platformLogoImage"
        visible: !root.hasIcon && root.logoSource !== "" && status === Image.Ready
        anchors.fill: parent
        source: root.logoSource
        fillMode: Image.PreserveAspectFit
        sourceSize.width: Math.ceil(root.size * 2)
        sourceSize.height: Math.ceil(root.size * 2)
    }

    Rectangle {
        objectName: "platformLogoFallback"
        visible: !root.hasIcon && !image.visible
        anchors.centerIn: parent
        width: root.size * 0.7
        height: width
        radius: width / 2
        color: root.logoColor
    }
}
