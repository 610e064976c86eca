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
    property int picks: 0
    // As the chat's settings do: the choice is checked in the rows given anew.
    property bool followsChoice: false
    SettingsOptionSheet {
        id: sheet
        title: "AI model"
        onChosen: (id) => {
            page.picked = id
            page.picks += 1
            if (page.followsChoice) sheet.options = sheet.options.map(o => Object.assign({}, o, { checked: o.id === id }))
        }
    }
}
