import QtQuick
import Quarnhold

// The agent chat's settings sheet, open over an empty window.
Rectangle {
    width: 900
    height: 1300
    color: AppThemeService.solidBackgroundColor
    AgentChatSettingsSheet { id: sheet }
    // Opened once the page is in its window.
    Timer { interval: 10; running: true; onTriggered: sheet.open() }
}
