import QtQuick
import Quarnhold

// The floating agent button of the bubble mode: the agent's face, and a red dot while a reply
// waits unread. A click opens the agent in the dock, a drag moves the window, a secondary click
// opens the tray menu at the pointer.
Rectangle {
    id: bubble
    objectName: "zqAgentBubble"
    color: ZqDtColors.elevatedBg

    Rectangle {
        objectName: "agentBubbleRing"
        anchors.fill: parent
        anchors.margins: 1
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: drag.containsMouse ? ZqDtColors.accent : ZqDtColors.border
    }

    AgentFace {
        anchors.centerIn: parent
        size: 40
        circular: true
    }

    Rectangle {
        objectName: "agentBubbleUnread"
        visible: AgentDockController.unread
        width: 14
        height: 14
        radius: 7
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 4
        anchors.rightMargin: 4
        color: ZqDtColors.elevatedBg
        Rectangle {
            anchors.centerIn: parent
            width: 10
            height: 10
            radius: 5
            color: "#E5484D"
        }
    }

    ZqWindowDrag {
        id: drag
        anchors.fill: parent
        name: "Open the agent"
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onTapped: (button) => {
            if (button === Qt.RightButton) DesktopTrayService.popUpMenuAtCursor()
            else AgentDockController.openAgent()
        }
    }
}
