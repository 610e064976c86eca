import QtQuick
import QtQuick.Layouts
import Quarnhold

// The outside coding agent on this computer.
AgentSettingsCard {
    id: root
    objectName: "coding_agent_card"
    icon: "terminal"
    title: "Coding"
    subtitle: "Let the agent work on code projects on this computer — fixing bugs, reviewing changes, keeping things up to date. Ask for it in plain words. Inside a project it works on its own; it asks you before anything destructive, or before touching files outside it."

    CodingAgentCardState { id: coding }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                spacing: 6
                Text { text: "Work on my projects"; elide: Text.ElideRight; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
                AgentTag { text: "Codex by OpenAI" }
            }
            Text {
                objectName: "coding_subtitle"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: coding.subtitle
                font.pixelSize: 11
                color: AppThemeService.textSecondary
            }
        }
        ZqSwitch {
            accessibleName: "Work on my projects"
            objectName: "coding_switch"
            checked: coding.switchOn
            interactive: coding.state !== "installing"
            onToggled: (on) => coding.toggle(on)
        }
    }
    RowLayout {
        visible: coding.state === "installing"
        spacing: 8
        ZqSpinner { width: 13; height: 13; color: AppThemeService.accentColor }
        Text { text: coding.progress; font.pixelSize: 12; color: AppThemeService.textSecondary }
    }
    RowLayout {
        visible: coding.state === "failed"
        Layout.fillWidth: true
        spacing: 8
        AgentStatusDot { tone: "bad" }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: coding.failure
            font.pixelSize: 12
            color: AppThemeService.textSecondary
        }
        ZqButton { objectName: "coding_retry"; label: "Try again"; action: () => coding.retry() }
    }
    RowLayout {
        visible: coding.state === "ready"
        Layout.fillWidth: true
        spacing: 8
        AgentStatusDot { Layout.alignment: Qt.AlignTop; Layout.topMargin: 4; tone: "good" }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text { text: coding.readyLine; font.pixelSize: 12; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Turning this off just stops the agent using it — nothing is deleted, and your project history stays put."
                font.pixelSize: 11
                color: AppThemeService.textSecondary
            }
        }
    }
}
