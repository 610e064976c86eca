import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQml.Models
import Qt5Compat.GraphicalEffects
import Quarnhold

// The person's agents: face, name and what each is for, with their menu.
AgentSettingsCard {
    id: root
    objectName: "agents_panel"
    readonly property alias panel: panelState
    signal scopeRequested(string agentId)
    signal message(string text)

    icon: "smart_toy"
    title: panelState.title
    subtitle: "The name and face your agent uses everywhere — in chat, and on the notifications it sends to your phone and computer."

    AgentsPanelState {
        id: panelState
        Component.onCompleted: refresh()
        onMessage: (text) => root.message(text)
    }

    actions: AgentCardTextButton {
        objectName: "new_agent"
        label: "New agent"
        icon: "add"
        primary: true
        enabledState: !panelState.loading
        // Each new agent starts from an empty name, also after a cancelled one.
        action: () => {
            nameField.text = ""
            newAgentDialog.open()
        }
    }

    AgentCardLoading { visible: panelState.loading }

    Repeater {
        model: panelState.loading ? [] : panelState.rows
        delegate: RowLayout {
            id: row
            required property var modelData
            required property int index
            objectName: "agent_row_" + index
            Layout.fillWidth: true
            Layout.topMargin: 7
            Layout.bottomMargin: 7
            spacing: 11

            Item {
                objectName: "agent_face"
                Layout.preferredWidth: 38
                Layout.preferredHeight: 38
                // Without a picture, or while it loads or fails, the agent's built-in face.
                AgentMascot {
                    objectName: "agent_mascot"
                    anchors.fill: parent
                    size: 38
                    visible: picture.status !== Image.Ready
                }
                Image {
                    id: picture
                    objectName: "agent_picture"
                    anchors.fill: parent
                    source: row.modelData.imageUrl
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    visible: status === Image.Ready
                    layer.enabled: visible && GraphicsInfo.api !== GraphicsInfo.Software
                    layer.effect: OpacityMask {
                        maskSource: Rectangle { width: picture.width; height: picture.height; radius: width / 2 }
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    visible: panelState.uploadingId === row.modelData.id
                    color: Qt.rgba(0, 0, 0, 0.45)
                    ZqSpinner { anchors.centerIn: parent; width: 15; height: 15; color: "white" }
                }
                ZqPressArea {
                    anchors.fill: parent
                    name: "Change the agent's picture"
                    enabled: panelState.uploadingId !== row.modelData.id
                    onClicked: root.pickImage(row.modelData.id)
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Row {
                    spacing: 6
                    Text {
                        text: row.modelData.name
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: AppThemeService.textPrimary
                        elide: Text.ElideRight
                    }
                    AgentTag { visible: row.modelData.isPrimary; text: "main"; accent: true }
                }
                Text {
                    objectName: "agent_subtitle"
                    Layout.fillWidth: true
                    text: row.modelData.subtitle
                    font.pixelSize: 11
                    color: AppThemeService.textSecondary
                    elide: Text.ElideRight
                }
            }
            ZqIconButton {
                id: options
                objectName: "agent_options_" + row.index
                icon: "more_horiz"
                tooltip: "Options"
                accessibleName: "Options for " + row.modelData.name
                action: () => {
                    menu.agentId = row.modelData.id
                    menu.agentName = row.modelData.name
                    menu.isPrimary = row.modelData.isPrimary
                    // Under the button, its right edge on the button's: the menu opens into the
                    // sheet, never past its edge.
                    menu.popup(options, options.width - menu.width, options.height)
                }
            }
        }
    }

    // ---- The row menu and its dialogs.
    function pickImage(agentId) { panelState.pickImage(agentId) }

    Menu {
        id: menu
        objectName: "agent_menu"
        property string agentId
        property string agentName
        property bool isPrimary
        background: Rectangle {
            implicitWidth: 200
            color: AppThemeService.sheetBackground
            radius: 10
            border.color: AppThemeService.cardBorderColor
        }
        component Entry: MenuItem {
            id: entry
            required property var modelData
            objectName: "menu_" + modelData.value
            readonly property color ink: modelData.danger ? AgentCardTone.statusColor("bad", AppThemeService.isLightMode)
                                                          : AppThemeService.textPrimary
            text: modelData.label
            implicitHeight: 40
            contentItem: Row {
                spacing: 10
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: entry.modelData.icon
                    size: 18
                    color: entry.ink
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.text
                    font.pixelSize: 13
                    color: entry.ink
                }
            }
            background: Rectangle { color: entry.highlighted ? AppThemeService.dividerColor : "transparent" }
            onTriggered: menu.choose(modelData.value)
        }
        function choose(value) {
            if (value === "tagline") taglineDialog.ask(menu.agentId)
            else if (value === "brief") textDialog.ask(menu.agentId, menu.agentName)
            else if (value === "scope") root.scopeRequested(menu.agentId)
            else if (value === "image") root.pickImage(menu.agentId)
            else if (value === "delete") removeDialog.ask(menu.agentId, menu.agentName)
        }
        Instantiator {
            model: panelState.menuEntries(menu.isPrimary)
            delegate: Entry {}
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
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
        width: Math.min(parent ? parent.width - 48 : 440, 440)
        padding: 18
        background: Rectangle { color: AppThemeService.sheetBackground; radius: 14 }
    }

    SheetDialog {
        id: newAgentDialog
        objectName: "new_agent_dialog"
        title: "Add an agent"
        onOpened: nameField.forceActiveFocus()
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Text { text: "Add an agent"; font.pixelSize: 16; font.weight: Font.Bold; color: AppThemeService.textPrimary }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "A second agent works alongside your main one and can notify you on its own. Give it a name you will recognise on a lock screen."
                font.pixelSize: 12
                color: AppThemeService.textSecondary
            }
            AppTextField {
                id: nameField
                objectName: "new_agent_name"
                Layout.fillWidth: true
                placeholderText: "Research, Inbox, Ops…"
                maximumLength: panelState.nameLimit
                onAccepted: createButton.action()
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                AgentCardTextButton { label: "Cancel"; action: () => newAgentDialog.close() }
                AgentCardTextButton {
                    id: createButton
                    objectName: "new_agent_create"
                    label: "Add"
                    primary: true
                    action: () => {
                        // A name of only spaces closes the dialog and creates nothing.
                        panelState.addAgent(nameField.text)
                        nameField.text = ""
                        newAgentDialog.close()
                    }
                }
            }
        }
    }

    SheetDialog {
        id: textDialog
        objectName: "agent_text_dialog"
        title: "What is " + textDialog.agentName + " for?"
        property string agentId
        property string agentName
        function ask(id, name) {
            agentId = id
            agentName = name
            textArea.text = panelState.briefOf(id)
            open()
        }
        onOpened: textArea.forceActiveFocus()
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "What is " + textDialog.agentName + " for?"
                font.pixelSize: 16
                font.weight: Font.Bold
                color: AppThemeService.textPrimary
            }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Added to how it already behaves, not instead of it — it still checks before claiming it can do something, and still stops at the same approvals. Say what it should specialise in."
                font.pixelSize: 12
                color: AppThemeService.textSecondary
            }
            AppTextArea {
                id: textArea
                objectName: "agent_text_field"
                Layout.fillWidth: true
                Layout.preferredHeight: 110
                placeholderText: "You research markets and always cite your sources. Never guess at a number."
                onTextChanged: if (text.length > 2000) text = text.slice(0, 2000)
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                AgentCardTextButton { label: "Cancel"; action: () => textDialog.close() }
                AgentCardTextButton {
                    objectName: "agent_text_save"
                    label: "Save"
                    primary: true
                    action: () => {
                        panelState.editBrief(textDialog.agentId, textArea.text)
                        textDialog.close()
                    }
                }
            }
        }
    }

    // One line under the agent's name: Return or "Save" stores it, an emptied field clears it.
    SheetDialog {
        id: taglineDialog
        objectName: "agent_tagline_dialog"
        title: "Tagline"
        property string agentId
        function ask(id) {
            agentId = id
            taglineField.text = panelState.taglineOf(id)
            open()
        }
        function save() {
            panelState.editTagline(agentId, taglineField.text)
            close()
        }
        onOpened: taglineField.forceActiveFocus()
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Text { text: "Tagline"; font.pixelSize: 16; font.weight: Font.Bold; color: AppThemeService.textPrimary }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "One line describing this agent, shown to you here and under its name in chat. It is not an instruction — what the agent is told to do lives in \"What it is for\"."
                font.pixelSize: 12
                color: AppThemeService.textSecondary
            }
            AppTextField {
                id: taglineField
                objectName: "agent_tagline_field"
                Layout.fillWidth: true
                placeholderText: "Researches markets and cites sources"
                maximumLength: panelState.taglineLimit
                onAccepted: taglineDialog.save()
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                AgentCardTextButton { label: "Cancel"; action: () => taglineDialog.close() }
                AgentCardTextButton {
                    objectName: "agent_tagline_save"
                    label: "Save"
                    primary: true
                    action: () => taglineDialog.save()
                }
            }
        }
    }

    SheetDialog {
        id: removeDialog
        title: "Remove " + removeDialog.agentName + "?"
        property string agentId
        property string agentName
        function ask(id, name) { agentId = id; agentName = name; open() }
        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            Text { text: "Remove " + removeDialog.agentName + "?"; font.pixelSize: 16; font.weight: Font.Bold; color: AppThemeService.textPrimary }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "It stops working and stops sending you notifications. Your main agent is not affected."
                font.pixelSize: 13
                color: AppThemeService.textSecondary
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                AgentCardTextButton { label: "Cancel"; action: () => removeDialog.close() }
                AgentCardTextButton {
                    label: "Remove"
                    tint: AgentCardTone.statusColor("bad", AppThemeService.isLightMode)
                    action: () => { panelState.remove(removeDialog.agentId); removeDialog.close() }
                }
            }
        }
    }
}
