import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// What one agent may reach on its own. Only "Done" writes; any other way out discards.
Popup {
    id: root
    objectName: "scope_sheet"
    PopupNode { popup: root; name: "What this agent can do" }
    focus: true
    property string agentId: ""
    signal done()

    parent: Overlay.overlay
    modal: true
    dim: true
    width: Math.min(parent ? parent.width - 48 : 560, 620)
    height: parent ? parent.height * 0.85 : 600
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        color: AppThemeService.sheetBackground
        radius: 20
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
    }

    Loader {
        id: body
        anchors.fill: parent
        active: root.visible
        sourceComponent: Item {
            AgentScopeSheetState {
                id: scope
                agentId: root.agentId
                onSaved: { root.close(); root.done() }
            }
            RowLayout {
                id: header
                x: 18
                y: 14
                width: parent.width - 36
                Text {
                    Layout.fillWidth: true
                    text: "What " + scope.agentName + " can do"
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    color: AppThemeService.textPrimary
                    elide: Text.ElideRight
                }
                AgentCardTextButton { objectName: "scope_done"; label: "Done"; primary: true; action: () => scope.save() }
            }
            Flickable {
                anchors.fill: parent
                anchors.topMargin: 56
                anchors.leftMargin: 18
                anchors.rightMargin: 18
                contentHeight: content.implicitHeight + 24
                clip: true
                ScrollBar.vertical: ZqScrollBar {}
                ColumnLayout {
                    id: content
                    width: parent.width
                    spacing: 12

                    AgentCardLoading { visible: scope.loading }

                    AgentSettingsCard {
                        objectName: "scope_unrestricted"
                        visible: !scope.loading && !scope.restricted
                        Layout.fillWidth: true
                        icon: "all_inclusive"
                        title: "No limits"
                        subtitle: scope.agentName + " can use everything on this computer that is switched on in your settings. Turning things off here does not change what YOU can do — only what this agent may reach on its own."
                        AgentCardTextButton { objectName: "scope_limit"; label: "Limit what it can use"; primary: true; action: () => scope.limit() }
                    }

                    component ScopeRow: RowLayout {
                        id: scopeRow
                        required property var modelData
                        property var onSwitch: null
                        Layout.fillWidth: true
                        spacing: 10
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                Layout.fillWidth: true
                                text: scopeRow.modelData.title
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                                color: scopeRow.modelData.switchable ? AppThemeService.textPrimary : AppThemeService.textSecondary
                            }
                            Text {
                                Layout.fillWidth: true
                                visible: text !== ""
                                text: scopeRow.modelData.subtitle
                                font.pixelSize: 11
                                lineHeight: 1.3
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                                color: AppThemeService.textSecondary
                            }
                        }
                        ZqSwitch {
                            accessibleName: scopeRow.modelData.title
                            objectName: "scope_switch_" + scopeRow.modelData.key
                            checked: scopeRow.modelData.on
                            interactive: scopeRow.modelData.switchable
                            onToggled: (on) => scopeRow.onSwitch(scopeRow.modelData.key, on)
                        }
                    }

                    AgentSettingsCard {
                        objectName: "scope_tools"
                        visible: !scope.loading && scope.restricted
                        Layout.fillWidth: true
                        icon: "handyman"
                        title: scope.toolsTitle
                        subtitle: "What it can do on this computer."
                        Repeater {
                            model: scope.toolRows
                            delegate: ScopeRow { onSwitch: (key, on) => scope.setTool(key, on) }
                        }
                    }
                    AgentSettingsCard {
                        objectName: "scope_apps"
                        visible: !scope.loading && scope.restricted
                        Layout.fillWidth: true
                        icon: "extension"
                        title: scope.appsTitle
                        subtitle: "MCP servers it may reach — yours and the ones Quarnhold sets up, all the same to the agent."
                        AgentCardEmpty { visible: scope.appRows.length === 0; text: "No applications configured yet." }
                        Repeater {
                            model: scope.appRows
                            delegate: ScopeRow { onSwitch: (key, on) => scope.setApp(key, on) }
                        }
                    }
                    AgentSettingsCard {
                        objectName: "scope_skills"
                        visible: !scope.loading && scope.restricted
                        Layout.fillWidth: true
                        icon: "auto_awesome"
                        title: scope.skillsTitle
                        subtitle: "Procedures it can pick up on its own when a request fits."
                        AgentCardEmpty { visible: scope.skillRows.length === 0; text: "No skills installed yet." }
                        Repeater {
                            model: scope.skillRows
                            delegate: ScopeRow { onSwitch: (key, on) => scope.setSkill(key, on) }
                        }
                    }
                    AgentCardTextButton {
                        objectName: "scope_remove_limits"
                        visible: !scope.loading && scope.restricted
                        Layout.topMargin: 14
                        label: "Remove all limits"
                        action: () => scope.removeLimits()
                    }
                }
            }
        }
    }
}
