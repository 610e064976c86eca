import QtQuick
import Quarnhold

// The energy wave of the desktop entry pane: full size, row labels and values, a card with the
// explanation of the hovered row.
ChakraEnergyWave {
    id: wave
    objectName: "desktopChakraEnergyWave"

    readonly property bool light: ZqDtColors.light
    function style(s, size, lineHeight) {
        return { font: Qt.font({ family: s.font.family, pixelSize: size > 0 ? size : s.font.pixelSize, weight: s.font.weight,
                                 letterSpacing: s.font.letterSpacing }), color: s.color, lineHeight: lineHeight }
    }

    theme: ({
        panelBg: ZqDtColors.panelBg,
        border: ZqDtColors.border,
        borderStrong: ZqDtColors.borderStrong,
        textSecondary: light ? "#5A6472" : "#9BA6B4",
        textMuted: light ? "#8A94A2" : "#6B7684",
        accent: ZqDtColors.accent,
        alert: "#E5484D",
        cardBg: ZqDtColors.elevatedBg,
        cardShadows: light ? [{ color: "#1F0F172A", offset: Qt.point(0, 8), blurRadius: 24 }, { color: "#140F172A", offset: Qt.point(0, 1), blurRadius: 4 }]
                           : [{ color: "#66000000", offset: Qt.point(0, 10), blurRadius: 28 }, { color: "#40000000", offset: Qt.point(0, 2), blurRadius: 6 }],
        overline: style(ZqDtText.overline, 0, 0),
        caption: style(ZqDtText.caption, 0, 0),
        body: style(ZqDtText.body, 0, 0),
        display: style(ZqDtText.display, 26, 1.05),
        additiveGlow: true,
        fontFamily: ZqDtText.body.font.family
    })
}
