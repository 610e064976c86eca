import QtQuick
import QtQuick.Layouts
import Quarnhold

// The skills found on this computer.
AgentSettingsCard {
    id: root
    objectName: "skills_panel"
    icon: "auto_awesome"
    title: skills.title
    subtitle: "Your Claude skills, read from where they already live. The agent sees only these descriptions and opens one when it fits — so a skill that is never used usually needs a clearer description."

    SkillsPanelState {
        id: skills
        Component.onCompleted: refresh()
    }

    actions: ZqIconButton { objectName: "skills_rescan"; icon: "refresh"; tooltip: "Rescan"; action: skills.loading ? null : () => skills.refresh() }

    AgentCardLoading { visible: skills.loading }
    AgentCardEmpty {
        visible: !skills.loading && skills.rows.length === 0
        text: "No skills found. Quarnhold looks in ~/.claude/skills, your installed Claude plugins, and ~/.quarnhold/skills.\n\nYou can also ask the agent to write one — describe a procedure you repeat and it can save it as a skill for next time."
    }
    Repeater {
        model: skills.loading ? [] : skills.rows
        delegate: RowLayout {
            id: skillRow
            required property var modelData
            objectName: "skill_row_" + modelData.name
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            spacing: 10
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Row {
                    spacing: 6
                    Text {
                        text: skillRow.modelData.name
                        font.pixelSize: 13
                        font.weight: Font.Bold
                        color: skillRow.modelData.enabled ? AppThemeService.textPrimary : AppThemeService.textSecondary
                    }
                    AgentTag { text: skillRow.modelData.source; accent: skillRow.modelData.source === "quarnhold" }
                }
                Text {
                    Layout.fillWidth: true
                    text: skillRow.modelData.description
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: AppThemeService.textSecondary
                }
            }
            ZqSwitch {
                accessibleName: skillRow.modelData.name
                objectName: "skill_switch"
                checked: skillRow.modelData.enabled
                onToggled: (on) => skills.setEnabled(skillRow.modelData.name, on)
            }
        }
    }
}
