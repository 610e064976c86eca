import QtQuick
import Quarnhold

// A card's status word in a capsule of its tone.
Rectangle {
    id: pill
    required property string label
    // "edited", "done", "waiting", "error" or "muted".
    required property string tone
    property real maxWidth: 170
    readonly property bool light: AppThemeService.isLightMode
    readonly property color toneColor: ZqCardKit.toneColor(tone, light, AppThemeService.accentColor)
    width: Math.min(maxWidth, pillText.implicitWidth + 16)
    height: pillText.implicitHeight + 4
    radius: height / 2
    color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, 0.15)
    Text {
        id: pillText
        anchors.centerIn: parent
        width: Math.min(implicitWidth, pill.maxWidth - 16)
        text: pill.label
        font.family: "Poppins"
        font.pixelSize: 10
        font.weight: Font.DemiBold
        lineHeight: 1.3
        color: pill.toneColor
        elide: Text.ElideRight
    }
}
