import QtQuick
import Quarnhold

// The slow field of rising lights behind a screen (30 particles on the themed backgrounds, 18
// behind the story screen). Fills its parent and takes no pointer input; navy over the
// background in light mode, the particles' own colours added to it in dark mode.
CosmicFieldItem {
    objectName: "cosmicField"
    count: 30
    light: AppThemeService.isLightMode
    enabled: false
}
