import QtQuick
import Quarnhold

// The settings picker over a small window, with as many rows as a test gives it.
Rectangle {
    id: page
    width: 1000
    height: 700
    color: AppThemeService.solidBackgroundColor
    property alias sheet: sheet
    property string picked: ""
    SettingsOptionSheet {
        id: sheet
        title: "AI model"
        onChosen: (id) => page.picked = id
    }
}
