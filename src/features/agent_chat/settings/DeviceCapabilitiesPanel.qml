import QtQuick
import QtQuick.Layouts
import Quarnhold

// What the person's other devices may ask of this computer.
AgentSettingsCard {
    id: root
    objectName: "device_capabilities_panel"
    icon: "shield"
    title: device.title
    subtitle: "Your phone, your watch and the website can ask this machine to work for them. This is where you decide what it will accept. Kept on this computer, so nothing signed in elsewhere can change it. How often it checks with you is set above, in \"When should it ask you?\"; it always asks before wiping a whole folder or drive."

    DeviceCapabilitiesPanelState {
        id: device
        Component.onCompleted: load()
    }

    // Three segments; the chosen one red for blocked/off, amber for ask, neutral otherwise.
    component Picker: Rectangle {
        id: picker
        property string value
        property var options: []
        signal picked(string value)
        readonly property color muted: AppThemeService.textSecondary
        implicitWidth: segments.implicitWidth + 4
        implicitHeight: 26
        radius: 8
        color: Qt.rgba(muted.r, muted.g, muted.b, 0.08)
        Row {
            id: segments
            x: 2
            y: 2
            Repeater {
                model: picker.options
                delegate: Rectangle {
                    id: segment
                    required property var modelData
                    readonly property bool chosen: picker.value === modelData.value
                    readonly property color tone: modelData.value === "blocked" || modelData.value === "off" ? "#E0685A"
                                                : modelData.value === "ask" ? "#F0BE50"
                                                : "#4CB782"
                    width: label.implicitWidth + 16
                    height: 22
                    radius: 6
                    color: chosen ? tone : "transparent"
                    Behavior on color { ColorAnimation { duration: 140 } }
                    Text {
                        id: label
                        anchors.centerIn: parent
                        text: segment.modelData.label
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        // The chosen segment is filled with its tone and dark text, so it reads as chosen in either look.
                        color: segment.chosen ? Qt.rgba(0, 0, 0, 0.85) : AppThemeService.textSecondary
                    }
                    ZqPressArea { anchors.fill: parent; name: segment.modelData.label; checkable: true; checked: segment.chosen; onClicked: picker.picked(segment.modelData.value) }
                }
            }
        }
    }
    component SectionLabel: Text {
        Layout.fillWidth: true
        Layout.topMargin: 8
        font.pixelSize: 11
        font.weight: Font.Bold
        font.letterSpacing: 1.2
        font.capitalization: Font.AllUppercase
        color: AppThemeService.textSecondary
    }
    component Line: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: AppThemeService.dividerColor
    }

    AgentCardLoading { visible: device.loading }

    RowLayout {
        visible: !device.loading
        Layout.fillWidth: true
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text { text: "Let my other devices use this computer"; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
            Text { Layout.fillWidth: true; text: device.remoteSubtitle; wrapMode: Text.Wrap; font.pixelSize: 11; color: AppThemeService.textSecondary }
        }
        ZqSwitch { accessibleName: "Let my other devices use this computer"; objectName: "remote_switch"; checked: device.remoteEnabled; onToggled: (on) => device.setRemote(on) }
    }
    Text {
        objectName: "devices_line"
        visible: !device.loading && device.remoteEnabled
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: device.devicesLine
        font.pixelSize: 11
        color: AppThemeService.textSecondary
    }
    RowLayout {
        visible: !device.loading && device.remoteEnabled
        Layout.fillWidth: true
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text { text: "Screen and control"; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
            Text { objectName: "screen_text"; Layout.fillWidth: true; text: device.screenText; wrapMode: Text.Wrap; font.pixelSize: 11; color: AppThemeService.textSecondary }
        }
        MaterialIcon { visible: device.othersShown && device.screenOk; name: "check_circle"; size: 18; color: AppThemeService.accentColor }
        AgentCardTextButton { visible: device.othersShown && !device.screenOk; label: "Check again"; action: () => device.recheckScreen() }
    }
    Line { visible: !device.loading }

    SectionLabel { visible: !device.loading && device.alwaysRows.length > 0; text: "Always allowed" }
    Text {
        visible: !device.loading && device.alwaysRows.length > 0
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "These run without a card. A delete or an install that comes after reading a web page or someone else's text is still asked."
        font.pixelSize: 11
        color: AppThemeService.textSecondary
    }
    Repeater {
        model: device.loading ? [] : device.alwaysRows
        delegate: RowLayout {
            id: always
            required property var modelData
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text { Layout.fillWidth: true; text: always.modelData.title; elide: Text.ElideRight; font.pixelSize: 13; color: AppThemeService.textPrimary }
                Text { Layout.fillWidth: true; text: always.modelData.subtitle; elide: Text.ElideRight; maximumLineCount: 2; wrapMode: Text.Wrap; font.pixelSize: 11; color: AppThemeService.textSecondary }
            }
            AgentCardTextButton { label: "Remove"; accessibleName: "Remove " + always.modelData.title; action: () => device.removeAlways(always.modelData.folder) }
        }
    }

    Line { visible: !device.loading }
    SectionLabel { visible: !device.loading; text: "Variables the agent's commands see" }
    Text {
        visible: !device.loading
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "Besides PATH, HOME, the language and the other basics. Names only: each value is read from Quarnhold's own environment when a command runs."
        font.pixelSize: 11
        color: AppThemeService.textSecondary
    }
    Repeater {
        model: device.loading ? [] : device.variableRows
        delegate: RowLayout {
            id: variable
            required property var modelData
            objectName: "agent_variable_" + modelData.name
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text { Layout.fillWidth: true; text: variable.modelData.name; elide: Text.ElideRight; font.family: AppThemeService.monoFamily; font.pixelSize: 13; color: AppThemeService.textPrimary }
                Text {
                    visible: variable.modelData.refused !== ""
                    Layout.fillWidth: true
                    text: "Not passed. " + variable.modelData.refused
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: "#E0685A"
                }
            }
            AgentCardTextButton { label: "Remove"; accessibleName: "Remove " + variable.modelData.name; action: () => device.removeVariable(variable.modelData.name) }
        }
    }
    RowLayout {
        visible: !device.loading
        Layout.fillWidth: true
        spacing: 8
        AppTextField {
            id: variableField
            objectName: "agent_variable_field"
            Layout.fillWidth: true
            implicitHeight: 34
            topPadding: 6
            bottomPadding: 6
            font.pixelSize: 13
            placeholderText: "A variable's name, such as JAVA_HOME"
            Accessible.name: "Variable name"
            onAccepted: addVariableButton.action()
        }
        AgentCardTextButton {
            id: addVariableButton
            objectName: "agent_variable_add"
            label: "Add"
            accessibleName: "Add variable"
            action: () => {
                device.addVariable(variableField.text)
                if (device.variableError === "") variableField.text = ""
            }
        }
    }
    Text {
        objectName: "agent_variable_error"
        visible: !device.loading && device.variableError !== ""
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: device.variableError
        font.pixelSize: 11
        color: "#E0685A"
    }

    Line { visible: !device.loading && device.remoteEnabled }
    SectionLabel { visible: !device.loading && device.remoteEnabled; text: "Which devices may use this computer" }
    Text {
        visible: !device.loading && device.remoteEnabled
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "Blocking is instant and needs no approval to take effect. Your phone is also where approvals are answered when you are not at this computer."
        font.pixelSize: 11
        color: AppThemeService.textSecondary
    }
    Repeater {
        model: !device.loading && device.remoteEnabled ? device.deviceRows : []
        delegate: RowLayout {
            id: kindRow
            required property var modelData
            objectName: "device_kind_" + modelData.kind
            Layout.fillWidth: true
            spacing: 10
            MaterialIcon {
                name: kindRow.modelData.icon
                size: 18
                color: kindRow.modelData.trust === "blocked" ? "#E0685A" : AppThemeService.textSecondary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text { text: kindRow.modelData.label; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
                Text { Layout.fillWidth: true; text: kindRow.modelData.description; wrapMode: Text.Wrap; font.pixelSize: 11; color: AppThemeService.textSecondary }
            }
            Picker {
                value: kindRow.modelData.trust
                options: [{ value: "trusted", label: "Trusted" }, { value: "ask", label: "Ask" }, { value: "blocked", label: "Blocked" }]
                onPicked: (value) => device.setTrust(kindRow.modelData.kind, value)
            }
        }
    }
    Line { visible: !device.loading && device.remoteEnabled }
    ZqHoverable {
        accessibleName: "Advanced: choose tool by tool"
        objectName: "device_advanced"
        visible: !device.loading && device.remoteEnabled
        Layout.fillWidth: true
        implicitHeight: 32
        action: () => { device.advanced = !device.advanced }
        RowLayout {
            anchors.fill: parent
            Text { Layout.fillWidth: true; text: "Advanced: choose tool by tool"; font.pixelSize: 13; color: AppThemeService.textPrimary }
            MaterialIcon { name: device.advanced ? "expand_less" : "expand_more"; size: 18; color: AppThemeService.textSecondary }
        }
    }
    Repeater {
        model: !device.loading && device.remoteEnabled && device.advanced ? device.toolRows : []
        delegate: RowLayout {
            id: toolRow
            required property var modelData
            Layout.fillWidth: true
            Text { Layout.fillWidth: true; text: toolRow.modelData.name; elide: Text.ElideRight; font.pixelSize: 12; color: AppThemeService.textPrimary }
            Picker {
                value: toolRow.modelData.mode
                options: [{ value: "off", label: "Off" }, { value: "ask", label: "Ask" }, { value: "allow", label: "Allow" }]
                onPicked: (value) => device.setToolMode(toolRow.modelData.tool, value)
            }
        }
    }
}
