import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// The agent chat's settings: agents, approvals, the models per kind of work, what it knows
// about the person and the settings of this computer. A sheet from the bottom of the window.
Popup {
    id: root
    objectName: "chat_settings_sheet"
    PopupNode { popup: root; name: "Chat settings" }
    focus: true
    property SearchAgentController controller: null
    signal lifeModelRequested()

    parent: Overlay.overlay
    modal: true
    dim: true
    width: Math.min(parent ? parent.width - 32 : 720, 760)
    height: parent ? parent.height * 0.88 : 700
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        color: AppThemeService.scaffoldBackground
        radius: 20
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
    }

    function say(text) { AppToasts.error(text) }

    // The sheet covers the window's message bars: what it raises is drawn over it.
    PopupMessages { popup: root }

    // Everything inside lives only while the sheet is open.
    Loader {
        id: content
        anchors.fill: parent
        active: root.visible
        sourceComponent: Item {
            AgentChatSettingsSheetState {
                id: sheet
                controller: root.controller
                Component.onCompleted: load()
                onMessage: (text) => root.say(text)
            }

            Rectangle {
                x: (parent.width - width) / 2
                y: 8
                width: 40
                height: 4
                radius: 2
                color: Qt.rgba(AppThemeService.textSecondary.r, AppThemeService.textSecondary.g, AppThemeService.textSecondary.b, 0.3)
            }
            RowLayout {
                x: 20
                y: 20
                width: parent.width - 40
                Text {
                    Layout.fillWidth: true
                    text: "Settings"
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: AppThemeService.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                AgentCardTextButton { objectName: "settings_close"; label: "Close"; primary: true; action: () => root.close() }
            }

            Flickable {
                id: scroller
                objectName: "settings_scroll"
                anchors.fill: parent
                anchors.topMargin: 58
                contentHeight: column.implicitHeight + 32
                clip: true
                ScrollBar.vertical: ZqScrollBar {}

                ColumnLayout {
                    id: column
                    x: 20
                    width: scroller.width - 40
                    spacing: 14

                    AgentsPanel {
                        id: agentsPanel
                        Layout.fillWidth: true
                        onScopeRequested: (agentId) => { scopeSheet.agentId = agentId; scopeSheet.open() }
                        onMessage: (text) => root.say(text)
                    }
                    // Saved or not, the rows read the agent again once the scope sheet is gone.
                    Connections {
                        target: scopeSheet
                        function onClosed() { agentsPanel.panel.refresh() }
                    }
                    AgentApprovalsCard { Layout.fillWidth: true }

                    component Divider: Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: Qt.rgba(AppThemeService.textSecondary.r, AppThemeService.textSecondary.g, AppThemeService.textSecondary.b, 0.1)
                    }
                    component Heading: Column {
                        property string title
                        property string detail
                        Layout.fillWidth: true
                        spacing: 3
                        Text {
                            text: parent.title
                            font.pixelSize: 15
                            font.weight: Font.Bold
                            color: AppThemeService.textPrimary
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text { width: parent.width; text: parent.detail; wrapMode: Text.Wrap; font.pixelSize: 12; color: AppThemeService.textSecondary }
                    }
                    component SelectField: Rectangle {
                        id: field
                        property string text
                        // What it picks, said before the choice: the value alone says nothing.
                        property string label
                        property bool saving: false
                        property var action: null
                        Layout.fillWidth: true
                        implicitHeight: 36
                        radius: 10
                        color: "transparent"
                        border.color: AppThemeService.cardBorderColor
                        Text {
                            x: 12
                            width: parent.width - 44
                            anchors.verticalCenter: parent.verticalCenter
                            text: field.text
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: AppThemeService.textPrimary
                        }
                        MaterialIcon {
                            visible: !field.saving
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            name: "keyboard_arrow_down"
                            size: 18
                            color: AppThemeService.textSecondary
                        }
                        ZqSpinner {
                            visible: field.saving
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            width: 12
                            height: 12
                            color: AppThemeService.accentColor
                        }
                        ZqPressArea {
                            anchors.fill: parent
                            name: field.label !== "" ? field.label + ": " + field.text : field.text
                            onClicked: if (field.action) field.action()
                        }
                    }
                    component KindLabel: Text {
                        Layout.preferredWidth: 104
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 10
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        color: AppThemeService.textSecondary
                    }

                    Divider {}
                    Heading { title: "Models"; detail: "Changes apply on your next request." }

                    // The models block: failure with Retry, a spinner, or the rows.
                    RowLayout {
                        visible: sheet.loadFailed
                        Layout.fillWidth: true
                        Text { Layout.fillWidth: true; text: "Couldn't load the model catalog."; font.pixelSize: 13; color: AppThemeService.textSecondary }
                        AgentCardTextButton { objectName: "models_retry"; label: "Retry"; primary: true; action: () => sheet.load() }
                    }
                    Item {
                        visible: !sheet.loadFailed && !sheet.loaded
                        Layout.fillWidth: true
                        implicitHeight: 24
                        ZqLoading { anchors.centerIn: parent; diameter: 20 }
                    }
                    ColumnLayout {
                        objectName: "models_rows"
                        visible: sheet.loaded && !sheet.loadFailed
                        Layout.fillWidth: true
                        spacing: 12
                        RowLayout {
                            Layout.fillWidth: true
                            KindLabel { text: "AI model" }
                            SelectField {
                                objectName: "model_agent"
                                label: "AI model"
                                text: sheet.agentText
                                saving: sheet.agentSaving
                                action: () => root.openAgentPicker(sheet)
                            }
                        }
                        RowLayout {
                            visible: sheet.showEffort
                            Layout.fillWidth: true
                            KindLabel { text: "Thinking effort" }
                            ColumnLayout {
                                Layout.fillWidth: true
                                SelectField {
                                    objectName: "model_effort"
                                    label: "Thinking effort"
                                    text: sheet.effortText
                                    action: () => root.openPicker("Thinking effort", sheet.effortOptions(), (id) => sheet.pickEffort(id))
                                }
                                Text { text: "Higher levels think longer and cost more."; font.pixelSize: 12; color: AppThemeService.textSecondary }
                            }
                        }
                        Repeater {
                            model: sheet.rows
                            delegate: RowLayout {
                                id: kindRow
                                required property var modelData
                                Layout.fillWidth: true
                                KindLabel { text: kindRow.modelData.label }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 6
                                    SelectField {
                                        objectName: "model_" + kindRow.modelData.kind
                                        label: kindRow.modelData.label
                                        text: kindRow.modelData.modelText
                                        saving: kindRow.modelData.saving
                                        action: () => root.openPicker(kindRow.modelData.label, sheet.modelOptions(kindRow.modelData.kind),
                                                                      (id) => sheet.pickModel(kindRow.modelData.kind, id))
                                    }
                                    SelectField {
                                        visible: kindRow.modelData.hasResolutions
                                        objectName: "resolution_" + kindRow.modelData.kind
                                        label: kindRow.modelData.label + " resolution"
                                        text: kindRow.modelData.resolutionText
                                        saving: kindRow.modelData.resolutionSaving
                                        action: () => root.openPicker(kindRow.modelData.label + " resolution", sheet.resolutionOptions(kindRow.modelData.kind),
                                                                      (id) => sheet.pickResolution(kindRow.modelData.kind, id))
                                    }
                                    Rectangle {
                                        visible: kindRow.modelData.note !== ""
                                        Layout.fillWidth: true
                                        implicitHeight: noteText.implicitHeight + 8
                                        radius: 6
                                        color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.1)
                                        Text {
                                            id: noteText
                                            x: 6
                                            y: 4
                                            width: parent.width - 12
                                            wrapMode: Text.Wrap
                                            text: kindRow.modelData.note
                                            font.pixelSize: 11
                                            color: AppThemeService.accentColor
                                        }
                                    }
                                }
                            }
                        }
                    }

                    Divider {}
                    ZqHoverable {
                        accessibleName: "What I know about you"
                        objectName: "life_model_row"
                        Layout.fillWidth: true
                        implicitHeight: 52
                        action: () => { root.close(); root.lifeModelRequested() }
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 4
                            anchors.rightMargin: 4
                            spacing: 12
                            MaterialIcon { name: "psychology"; size: 22; color: AppThemeService.accentColor }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text { text: "What I know about you"; font.pixelSize: 14; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
                                Text { text: "My living memory of your life — view and correct it"; font.pixelSize: 12; color: AppThemeService.textSecondary }
                            }
                            MaterialIcon { name: "chevron_right"; size: 20; color: AppThemeService.textSecondary }
                        }
                    }

                    Text {
                        objectName: "webSearchNote"
                        Layout.fillWidth: true
                        visible: sheet.webSearchNote !== ""
                        text: sheet.webSearchNote
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: AppThemeService.textSecondary
                    }
                    Divider {}
                    Heading {
                        title: "This computer"
                        detail: "Settings for this machine only — they do not follow you to your phone or another computer."
                    }
                    DeviceCapabilitiesPanel { Layout.fillWidth: true }
                    AgentBrowserCard { Layout.fillWidth: true }
                    CodingAgentCard { Layout.fillWidth: true }
                    McpAppsPanel { Layout.fillWidth: true; onMessage: (text) => root.say(text) }
                    SkillsPanel { Layout.fillWidth: true }
                }
            }
        }
    }

    // ---- Pickers and the sheet's own messages.
    property var pickerAction: null
    function openPicker(title, options, chosen) {
        picker.title = title
        picker.options = options
        picker.emptyText = "Nothing to choose from: the model server offers none."
        pickerAction = chosen
        picker.open()
    }
    function openAgentPicker(sheet) {
        if (!root.controller) return
        picker.title = "AI model"
        picker.emptyText = "Loading models…"
        // Follows the controller's list as it arrives (agentText changes with it).
        picker.options = Qt.binding(() => { sheet.agentText; return sheet.agentOptions() })
        pickerAction = (id) => sheet.pickAgentModel(id)
        picker.open()
    }
    SettingsOptionSheet {
        id: picker
        onChosen: (id) => { if (root.pickerAction) root.pickerAction(id) }
    }
    AgentScopeSheet { id: scopeSheet }
}
