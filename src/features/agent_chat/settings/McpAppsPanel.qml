import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// The MCP applications of this computer.
AgentSettingsCard {
    id: root
    objectName: "mcp_panel"
    signal message(string text)

    icon: "extension"
    title: "Applications (MCP)"
    subtitle: "Everything the agent can drive on this computer — your Claude servers, the ones Quarnhold sets up for you like Blender and ComfyUI, and anything you add. One list, because they are all the same thing to the agent. It sees only their names until it needs one, so adding servers never slows it down."

    McpAppsPanelState {
        id: mcp
        Component.onCompleted: refresh()
        onMessage: (text) => root.message(text)
        onPendingChanged: if (mcp.pending.title !== undefined) { linkField.text = ""; addDialog.close(); confirmDialog.open() }
    }

    actions: [
        AgentCardTextButton { objectName: "mcp_add"; label: "Add"; accessibleName: "Add an application or skill"; icon: "add_link"; primary: true; enabledState: !mcp.busy; action: () => { mcp.clearLinkError(); addDialog.open() } },
        AgentCardTextButton { objectName: "mcp_import"; label: "Import"; icon: "file_open"; enabledState: !mcp.busy; action: () => mcp.pickImport() },
        ZqIconButton { objectName: "mcp_reread"; icon: "refresh"; tooltip: "Re-read your config"; action: mcp.busy ? null : () => mcp.refresh() }
    ]

    AgentCardLoading { visible: mcp.loading }
    AgentCardEmpty {
        visible: !mcp.loading && mcp.rows.length === 0
        text: "No MCP servers yet. Quarnhold reads the same user-level files Claude does. If your servers live in a project .mcp.json, use Import — those files are scoped to a folder, so an app with no working directory cannot find them on its own.\n\nYou can also just ask the agent to set one up for you."
    }

    Repeater {
        model: mcp.loading ? [] : mcp.rows
        delegate: ColumnLayout {
            id: appRow
            required property var modelData
            objectName: "mcp_row_" + modelData.key
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            spacing: 3
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Rectangle {
                    width: 8; height: 8; radius: 4
                    color: AgentCardTone.statusColor(appRow.modelData.tone, AppThemeService.isLightMode)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 1
                    Row {
                        spacing: 6
                        Text { text: appRow.modelData.key; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppThemeService.textPrimary; elide: Text.ElideRight }
                        AgentTag { visible: appRow.modelData.transport !== ""; text: appRow.modelData.transport }
                    }
                    Text { objectName: "mcp_status"; text: appRow.modelData.status; font.pixelSize: 11; color: AppThemeService.textSecondary }
                    Text {
                        objectName: "mcp_tools"
                        Layout.fillWidth: true
                        visible: text.length > 0
                        text: appRow.modelData.tools
                        font.pixelSize: 11
                        color: AppThemeService.textSecondary
                        wrapMode: Text.Wrap
                    }
                }
                AgentCardTextButton {
                    objectName: "mcp_test"
                    visible: appRow.modelData.enabled
                    label: appRow.modelData.running ? "Recheck" : "Test"
                    busy: mcp.probingKey === appRow.modelData.key
                    action: () => mcp.probe(appRow.modelData.key)
                }
                ZqSwitch {
                    accessibleName: "Use " + appRow.modelData.key
                    checked: appRow.modelData.enabled
                    onToggled: (on) => mcp.setEnabled(appRow.modelData.key, on)
                }
            }
            RowLayout {
                objectName: "mcp_sandbox_row"
                visible: appRow.modelData.local
                Layout.fillWidth: true
                Layout.leftMargin: 16
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: appRow.modelData.sandboxLine
                    font.pixelSize: 11
                    color: AppThemeService.textSecondary
                }
                ZqSwitch {
                    objectName: "mcp_sandbox"
                    Accessible.name: "Sandbox"
                    checked: appRow.modelData.sandboxed
                    interactive: !appRow.modelData.needsApproval
                    onToggled: (on) => mcp.setSandboxed(appRow.modelData.key, on)
                }
            }
            RowLayout {
                objectName: "mcp_network_row"
                visible: appRow.modelData.networkLine !== ""
                Layout.fillWidth: true
                Layout.leftMargin: 16
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: appRow.modelData.networkLine
                    font.pixelSize: 11
                    color: AppThemeService.textSecondary
                }
                ZqSwitch {
                    objectName: "mcp_host_network"
                    Accessible.name: "This computer's network"
                    checked: appRow.modelData.hostNetwork
                    interactive: !appRow.modelData.needsApproval
                    onToggled: (on) => mcp.setHostNetwork(appRow.modelData.key, on)
                }
            }
            Text {
                visible: appRow.modelData.offReason !== ""
                Layout.fillWidth: true
                Layout.leftMargin: 16
                wrapMode: Text.Wrap
                text: appRow.modelData.offReason
                font.pixelSize: 11
                color: AppThemeService.textSecondary
            }
            Text {
                visible: appRow.modelData.error !== ""
                Layout.fillWidth: true
                Layout.leftMargin: 16
                wrapMode: Text.Wrap
                maximumLineCount: 5
                elide: Text.ElideRight
                text: appRow.modelData.error
                font.pixelSize: 11
                color: AgentCardTone.statusColor("bad", AppThemeService.isLightMode)
            }
        }
    }

    component SheetDialog: Popup {
        id: sheet
        focus: true
        // What a screen reader calls it: its heading.
        property string title
        PopupNode { popup: sheet; name: sheet.title }
        parent: Overlay.overlay
        modal: true
        dim: true
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: Math.min(parent ? parent.width - 48 : 480, 480)
        padding: 18
        background: Rectangle { color: AppThemeService.sheetBackground; radius: 14 }
    }

    SheetDialog {
        id: addDialog
        objectName: "mcp_add_dialog"
        title: "Add an application or skill"
        onOpened: linkField.forceActiveFocus()
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Text { text: "Add an application or skill"; font.pixelSize: 16; font.weight: Font.Bold; color: AppThemeService.textPrimary }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Paste a link to an MCP config (JSON with \"mcpServers\") or a SKILL.md. Use the RAW link — a GitHub page will not work."
                font.pixelSize: 12
                color: AppThemeService.textSecondary
            }
            AppTextField {
                id: linkField
                objectName: "mcp_link_field"
                Layout.fillWidth: true
                placeholderText: "https://…"
                onAccepted: if (fetchButton.enabledState) fetchButton.action()
            }
            Text {
                objectName: "mcp_link_error"
                Layout.fillWidth: true
                visible: mcp.linkError !== ""
                wrapMode: Text.Wrap
                text: mcp.linkError
                font.pixelSize: 12
                color: AppThemeService.dangerColor
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                AgentCardTextButton { label: "Cancel"; action: () => addDialog.close() }
                AgentCardTextButton {
                    id: fetchButton
                    objectName: "mcp_fetch"
                    label: mcp.fetching ? "Fetching…" : "Fetch"
                    primary: true
                    enabledState: !mcp.fetching
                    // The dialog stays open until the link gives something to confirm, so a
                    // failure is said here, beside the link.
                    action: () => {
                        const link = linkField.text.trim()
                        if (link !== "") mcp.addFromUrl(link)
                    }
                }
            }
        }
    }

    // What the link would install, shown before anything runs.
    SheetDialog {
        id: confirmDialog
        objectName: "mcp_confirm_dialog"
        title: mcp.pending.title || ""
        closePolicy: Popup.CloseOnEscape
        onClosed: mcp.confirmPending(false)
        ColumnLayout {
            anchors.fill: parent
            spacing: 10
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: mcp.pending.title || ""
                font.pixelSize: 15
                font.weight: Font.Bold
                color: AppThemeService.textPrimary
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.WrapAnywhere
                text: "From " + (mcp.pending.link || "")
                font.pixelSize: 11
                color: AppThemeService.textSecondary
            }
            Repeater {
                model: mcp.pending.lines || []
                delegate: Rectangle {
                    required property string modelData
                    Layout.fillWidth: true
                    implicitHeight: line.implicitHeight + 12
                    radius: 8
                    color: AppThemeService.inputBackground
                    Text {
                        id: line
                        x: 8
                        y: 6
                        width: parent.width - 16
                        wrapMode: Text.WrapAnywhere
                        text: parent.modelData
                        font.family: AppThemeService.monoFamily
                        font.pixelSize: 12
                        color: AppThemeService.textPrimary
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: mcp.pending.note || "Only add this if you recognise it."
                font.pixelSize: 12
                color: AppThemeService.textSecondary
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                AgentCardTextButton { objectName: "mcp_confirm_no"; label: "Cancel"; action: () => confirmDialog.close() }
                AgentCardTextButton {
                    objectName: "mcp_confirm_yes"
                    label: mcp.pending.confirm || "Add"
                    primary: true
                    action: () => { mcp.confirmPending(true); confirmDialog.close() }
                }
            }
        }
    }
}
