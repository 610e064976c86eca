import QtQuick
import Quarnhold

// The agent at the end of the now-playing pill: a divider, then the agent's face, which grows a
// little under the pointer and wears a red dot while a reply waits unread. A click opens it.
Item {
    id: glyph
    objectName: "zqAgentStripGlyph"
    implicitWidth: 56
    implicitHeight: 40

    Rectangle {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 1
        height: 26
        color: ZqDtColors.border
    }
    Item {
        id: face
        anchors.centerIn: parent
        width: 30
        height: 30
        scale: tap.containsMouse ? 1.1 : 1.0
        Behavior on scale { NumberAnimation { duration: 110; easing.type: Easing.OutCubic } }
        AgentFace {
            anchors.fill: parent
            size: 30
            circular: true
        }
        Rectangle {
            objectName: "agentStripUnread"
            visible: AgentDockController.unread
            width: 11
            height: 11
            radius: 5.5
            x: face.width - width / 2 - 3
            y: -width / 2 + 3
            color: ZqDtColors.elevatedBg
            Rectangle {
                anchors.centerIn: parent
                width: 8
                height: 8
                radius: 4
                color: "#E5484D"
            }
        }
    }
    ZqPressArea {
        name: "Open the agent"
        id: tap
        anchors.fill: parent
        hoverEnabled: true
        onClicked: AgentDockController.openAgent()
    }
}
