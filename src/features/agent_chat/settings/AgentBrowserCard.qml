import QtQuick
import QtQuick.Layouts
import Quarnhold

// The agent's persistent browser profile on this computer.
AgentSettingsCard {
    id: root
    objectName: "agent_browser_card"
    icon: "open_in_browser"
    title: "Agent browser"
    subtitle: "Quarnhold uses one persistent Chrome profile on this computer. Sign in once and the agent keeps using the same window and the correct editor tabs. Other browsers can be added as MCP apps."

    AgentBrowserCardState {
        id: browser
        Component.onCompleted: probe()
    }

    RowLayout {
        Layout.fillWidth: true
        Text {
            objectName: "browser_status"
            Layout.fillWidth: true
            text: browser.status
            // A failed start says why, which can take a few lines.
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: AppThemeService.textSecondary
        }
        AgentCardTextButton {
            objectName: "browser_stop"
            visible: browser.running && !browser.starting
            icon: "stop"
            label: "Stop"
            action: () => browser.stop()
        }
        AgentCardTextButton {
            objectName: "browser_open"
            icon: "launch"
            label: browser.buttonLabel
            primary: true
            busy: browser.starting
            action: () => browser.open()
        }
    }
}
