import QtQuick
import QtQuick.Controls
import Quarnhold

// The picker opened over a modal sheet, as the chat's settings sheet opens it.
Rectangle {
    id: page
    width: 1000
    height: 700
    color: AppThemeService.solidBackgroundColor
    property alias sheet: sheet
    property alias under: under
    Popup {
        id: under
        parent: Overlay.overlay
        modal: true
        dim: true
        width: 600
        height: 500
        x: 200
        y: 200
        SettingsOptionSheet {
            id: sheet
            title: "AI model"
        }
    }
}
