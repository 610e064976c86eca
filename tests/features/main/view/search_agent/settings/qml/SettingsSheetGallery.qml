import QtQuick
import Quarnhold

// The agent chat's settings sheet, open over an empty window.
Rectangle {
    width: 900
    height: 1300
    color: AppThemeService.solidBackgroundColor
    AgentChatSettingsSheet {
        Component.onCompleted: open()
    }
}
