import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// The thread's settings: journal context, intensity and free direction; "Save" hands them
// to the story. A tap beside the sheet, or Escape, closes it without saving. A dialog for the
// keyboard: it comes in on the first control, Tab goes round inside, and on closing the
// keyboard goes back to `opener`.
ZqTabRound {
    id: sheet
    required property var story
    property Item opener: null
    Accessible.role: Accessible.Dialog
    Accessible.name: "Story settings"
    keepsKeyboard: visible
    Keys.onEscapePressed: event => { event.accepted = true; sheet.story.closeSettings() }
    onVisibleChanged: {
        if (visible) Qt.callLater(() => { if (sheet.visible) sheet.moveKeyboard(sheet, true) })
        else if (opener && opener.visible && sheet.holds(sheet.Window.activeFocusItem, sheet))
            opener.forceActiveFocus(Qt.OtherFocusReason)
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.4)
        // A tap beside the sheet closes it: not a control.
        MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: sheet.story.closeSettings() }
    }
    Rectangle {
        id: panel
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 560)
        height: Math.min(content.implicitHeight + 40, parent.height - 40)
        radius: 20
        color: AppThemeService.sheetBackground
        MouseArea { anchors.fill: parent }  // taps on the sheet stay on it
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }

        Flickable {
            anchors.fill: parent
            anchors.margins: 20
            contentHeight: content.implicitHeight
            clip: true
            Column {
                id: content
                width: parent.width
                spacing: 14
                Text {
                    text: "Story settings"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    color: AppThemeService.textPrimary
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
                Item {
                    width: parent.width
                    height: lifeText.implicitHeight
                    Column {
                        id: lifeText
                        width: parent.width - 64
                        spacing: 2
                        Text { text: "Journal context"; color: AppThemeService.textPrimary; font.pixelSize: 15; font.weight: Font.Medium }
                        Text {
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: "Your journal, memories and the people in your life shape this story. It stays private to you."
                            color: AppThemeService.textSecondary
                            font.pixelSize: 13
                        }
                    }
                    ZqSwitch {
                        accessibleName: "Journal context"
                        objectName: "storyLifeSwitch"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        checked: sheet.story.draftLife
                        onToggled: (on) => sheet.story.draftLife = on
                    }
                }
                Text { text: "Intensity"; color: AppThemeService.textPrimary; font.pixelSize: 14; font.weight: Font.Medium }
                Row {
                    spacing: 8
                    Repeater {
                        model: sheet.story.intensityChoices()
                        Rectangle {
                            required property var modelData
                            readonly property bool selected: sheet.story.draftIntensity === modelData.value
                            objectName: "storyIntensity_" + modelData.value
                            width: chipText.implicitWidth + 28
                            height: 34
                            radius: 17
                            color: selected ? AppThemeService.accentColor : AppThemeService.cardColor
                            border.color: selected ? AppThemeService.accentColor : AppThemeService.cardBorderColor
                            Text {
                                id: chipText
                                anchors.centerIn: parent
                                text: modelData.label
                                color: parent.selected ? "white" : AppThemeService.textPrimary
                                font.pixelSize: 13
                            }
                            ZqPressArea { name: modelData.label; checkable: true; checked: parent.selected; anchors.fill: parent; onClicked: sheet.story.draftIntensity = modelData.value }
                        }
                    }
                }
                Text {
                    objectName: "storyIntensityLine"
                    text: sheet.story.intensityLine
                    color: AppThemeService.textSecondary
                    font.pixelSize: 13
                }
                Text { text: "Direct the story"; color: AppThemeService.textPrimary; font.pixelSize: 14; font.weight: Font.Medium }
                AppTextArea {
                    objectName: "storyDirection"
                    width: parent.width
                    height: Math.min(Math.max(implicitHeight, 64), 130)
                    placeholderText: "Anything the storyteller should follow — a setting, a tone, a rule."
                    text: sheet.story.draftDirection
                    onTextChanged: if (text !== sheet.story.draftDirection) sheet.story.draftDirection = text
                }
                // The model is chosen in the agent's own settings, opened over this sheet.
                Rectangle {
                    objectName: "storyAgentSettingsRow"
                    width: parent.width
                    height: 48
                    radius: 12
                    color: agentRow.containsMouse ? AppThemeService.cardColor : "transparent"
                    Row {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        ZqGlyph { name: "memory"; size: 18; color: AppThemeService.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Written by the model you chose in agent settings"
                            color: AppThemeService.textSecondary
                            font.pixelSize: 13
                        }
                    }
                    ZqGlyph {
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron_right"
                        size: 18
                        color: AppThemeService.textSecondary
                    }
                    ZqPressArea {
                        name: "Agent settings"
                        id: agentRow
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: {
                            agentSettings.controller = sheet.story.agentChat()
                            agentSettings.open()
                        }
                    }
                }
                AppButton {
                    objectName: "storySettingsSave"
                    width: parent.width
                    label: "Save"
                    onTapped: sheet.story.saveSettings()
                }
            }
        }
    }

    AgentChatSettingsSheet {
        id: agentSettings
        onLifeModelRequested: Navigation.push("/life-model")
    }
}
