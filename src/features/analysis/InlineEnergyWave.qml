import QtQuick
import Quarnhold

// The compact energy wave set into the analysis text of the phone-layout reading: one-line
// header, no labels, no hover card; a tap on a row reports that dimension's index in `chakras`.
// Fills the height its parent gives it.
ChakraEnergyWave {
    id: wave
    objectName: "inlineEnergyWave"

    // The accent of the person's colour theme (DetailAnalysisState.waveAccent).
    required property color accent
    compact: true
    unit: 1
    tappable: true

    readonly property bool light: AppThemeService.isLightMode
    readonly property color ink: light ? "#1A1A2E" : "#FFFFFF"
    readonly property color secondary: light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    readonly property color muted: light ? "#78787F" : "#9B9B9B"
    function over(top, alpha, base) { return Qt.tint(base, Qt.rgba(top.r, top.g, top.b, alpha)) }
    function urbanist(size, weight, color, spacing, lineHeight) {
        return { font: Qt.font({ family: "Urbanist", pixelSize: size * wave.unit, weight: weight, letterSpacing: spacing }), color: color, lineHeight: lineHeight }
    }
    readonly property color solid: Qt.rgba(AppThemeService.solidBackgroundColor.r, AppThemeService.solidBackgroundColor.g,
                                           AppThemeService.solidBackgroundColor.b, 1)

    theme: ({
        panelBg: light ? over("black", 0.035, "white") : over("white", 0.055, over("black", 0.35, solid)),
        border: light ? Qt.rgba(0, 0, 0, 0.07) : Qt.rgba(1, 1, 1, 0.08),
        borderStrong: light ? Qt.rgba(0, 0, 0, 0.14) : Qt.rgba(1, 1, 1, 0.16),
        textSecondary: secondary,
        textMuted: muted,
        accent: wave.accent,
        alert: "#E5484D",
        cardBg: AppThemeService.cardColor,
        cardShadows: [],
        overline: urbanist(8, Font.Bold, muted, 0.9, 1.2),
        caption: urbanist(8.5, Font.Medium, secondary, 0, 1.2),
        body: urbanist(11, Font.Normal, ink, 0, 1.45),
        display: urbanist(15, Font.Bold, ink, 0, 1.05),
        additiveGlow: !light,
        fontFamily: "Urbanist"
    })
}
