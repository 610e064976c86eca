import QtQuick
import Quarnhold

// The floating agent button of the bubble mode. A click opens the agent in the dock, a drag
// moves the window, a secondary click opens the tray menu at the pointer.
Item {
    id: bubble
    objectName: "zqAgentBubble"

    Rectangle {
        id: disc
        anchors.centerIn: parent
        width: Math.min(bubble.width, bubble.height) - 8
        height: width
        radius: width / 2
        color: ZqDtColors.elevatedBg
        border.color: drag.containsMouse ? ZqDtColors.accent : ZqDtColors.borderStrong
        border.width: 1

        AgentFace {
            anchors.centerIn: parent
            size: disc.width - 12
            circular: true
        }
    }

    ZqWindowDrag {
        id: drag
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onTapped: (button) => {
            if (button === Qt.RightButton) DesktopTrayService.popUpMenuAtCursor()
            else AgentDockController.openAgent()
        }
    }
}
