import QtQuick
import QtQuick.Layouts
import Quarnhold

// The header of the dock: a drag strip with the agent's name, the way back to the full window
// and the way down to the corner.
// Still to come: the pin, the presence and the reply mark.
Rectangle {
    id: header
    objectName: "zqDockHeader"
    implicitHeight: 44
    color: ZqDtColors.railBg

    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: ZqDtColors.border }

    MouseArea {
        anchors.fill: parent
        onPressed: {
            if (header.Window.window) header.Window.window.startSystemMove()
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 8

        AgentFace {
            size: 22
            circular: true
        }
        Text {
            objectName: "dockHeaderTitle"
            Layout.fillWidth: true
            text: ZqDestinationTable.revision >= 0 ? ZqDestinationTable.labelOf(2) : ""
            elide: Text.ElideRight
            font: ZqDtText.bodyStrong.font
            color: ZqDtText.bodyStrong.color
        }
        ZqDevicePresenceBar {
            objectName: "dockHeaderPresence"
            compact: true
        }
        ZqIconButton {
            objectName: "dockHeaderExpand"
            icon: "open_in_full_rounded"
            tooltip: "Open Quarnhold"
            action: () => AgentDockController.expandToWindow()
        }
        ZqIconButton {
            objectName: "dockHeaderCollapse"
            icon: "south_east_rounded"
            tooltip: "Collapse to the corner"
            action: () => AgentDockController.collapseToCorner()
        }
    }
}
