import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Quarnhold

// The companion's notification settings, folded until the header is tapped.
Rectangle {
    id: section
    required property var history
    objectName: "companionSettings"
    radius: 12
    color: ZqDtColors.panelBg
    border.color: ZqDtColors.border
    implicitHeight: inner.implicitHeight + 28

    ColumnLayout {
        id: inner
        x: 14; y: 14
        width: section.width - 28
        spacing: 14

        ZqHoverable {
            accessibleName: "Companion notification settings"
            objectName: "companionSettingsHeader"
            Layout.fillWidth: true
            implicitHeight: 32
            action: () => section.history.toggleSection()
            RowLayout {
                anchors.fill: parent
                spacing: 10
                ZqGlyph { name: "tune"; size: 18; color: ZqDtColors.accent }
                Text {
                    Layout.fillWidth: true
                    text: "Companion notification settings"
                    color: ZqDtColors.textPrimary
                    font: ZqDtText.bodyStrong.font
                }
                Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    rotation: section.history.sectionOpen ? 180 : 0
                    Behavior on rotation { NumberAnimation { duration: 200 } }
                    ZqGlyph { anchors.centerIn: parent; name: "expand_more_rounded"; size: 20; color: ZqDtColors.textSecondary }
                }
            }
        }

        ZqSpinner {
            visible: section.history.sectionOpen && section.history.preferencesLoading
            width: 18; height: 18
            color: ZqDtColors.accent
        }

        ColumnLayout {
            objectName: "companionSettingsContent"
            visible: section.history.sectionOpen && !section.history.preferencesLoading
            Layout.fillWidth: true
            spacing: 16

            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text { text: "Daily Frequency"; color: ZqDtColors.textPrimary; font: ZqDtText.bodyStrong.font }
                    Text { text: "Most messages in a day"; color: ZqDtColors.textTertiary; font: ZqDtText.caption.font }
                }
                ZqChip { objectName: "dailyLimitPill"; label: section.history.limitPill; selected: true }
            }
            Basic.Slider {
                id: slider
                objectName: "dailyLimitSlider"
                Layout.fillWidth: true
                from: 1; to: 11; stepSize: 1; snapMode: Basic.Slider.SnapAlways
                value: section.history.sliderValue
                onMoved: section.history.moveSlider(value)
                background: Rectangle {
                    x: slider.leftPadding
                    y: slider.topPadding + slider.availableHeight / 2 - height / 2
                    width: slider.availableWidth; height: 4; radius: 2
                    color: ZqDtColors.border
                    Rectangle { width: slider.visualPosition * parent.width; height: parent.height; radius: 2; color: ZqDtColors.accent }
                }
                handle: Rectangle {
                    x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                    y: slider.topPadding + slider.availableHeight / 2 - height / 2
                    width: 16; height: 16; radius: 8
                    color: ZqDtColors.accent
                    border.color: ZqDtColors.onAccent
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Text { text: "Check-ins"; color: ZqDtColors.textPrimary; font: ZqDtText.bodyStrong.font }
                Text {
                    Layout.fillWidth: true
                    text: "How often I look at your day — I only write when there's something worth saying."
                    wrapMode: Text.Wrap
                    color: ZqDtColors.textTertiary
                    font: ZqDtText.caption.font
                }
                Row {
                    spacing: 8
                    Repeater {
                        model: ["rarely", "sometimes", "often"]
                        delegate: ZqGhostButton {
                            required property string modelData
                            objectName: "checkIn_" + modelData
                            label: modelData.charAt(0).toUpperCase() + modelData.slice(1)
                            active: section.history.checkInPreference === modelData
                            action: () => section.history.chooseCheckIn(modelData)
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "quietHours"
                Layout.fillWidth: true
                spacing: 2
                Text { text: "Quiet hours"; color: ZqDtColors.textPrimary; font: ZqDtText.bodyStrong.font }
                Text {
                    Layout.fillWidth: true
                    text: section.history.quietHoursDescription
                    wrapMode: Text.Wrap
                    color: ZqDtColors.textTertiary
                    font: ZqDtText.caption.font
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Text { text: "Location"; color: ZqDtColors.textPrimary; font: ZqDtText.bodyStrong.font }
                Text {
                    objectName: "locationDescription"
                    Layout.fillWidth: true
                    text: section.history.locationDescription
                    wrapMode: Text.Wrap
                    color: ZqDtColors.textTertiary
                    font: ZqDtText.caption.font
                }
                Row {
                    spacing: 8
                    Repeater {
                        model: [["precise", "Precise"], ["approximate", "Approximate"], ["off", "Off"]]
                        delegate: ZqGhostButton {
                            required property var modelData
                            objectName: "location_" + modelData[0]
                            label: modelData[1]
                            active: section.history.locationConsent === modelData[0]
                            action: () => section.history.chooseLocation(modelData[0])
                        }
                    }
                }
                Text {
                    visible: section.history.locationConsent !== "off"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "Where you usually are — used when this computer's location service gives no position"
                    color: ZqDtColors.textTertiary
                    font: ZqDtText.caption.font
                }
                ZqTextField {
                    objectName: "setPlace"
                    visible: section.history.locationConsent !== "off"
                    Layout.fillWidth: true
                    icon: "location_on"
                    hint: "A town or neighbourhood"
                    text: section.history.setPlace
                    onSubmitted: (t) => section.history.chooseSetPlace(t)
                    onFocusedChanged: if (!focused) section.history.chooseSetPlace(text)
                }
                ZqGhostButton {
                    objectName: "deleteLocationHistory"
                    label: "Delete location history"
                    icon: section.history.wiping ? "" : "delete_outline"
                    action: section.history.wiping ? null : () => confirm.visible = true
                }
                Rectangle {
                    id: confirm
                    objectName: "wipeConfirm"
                    visible: false
                    Layout.fillWidth: true
                    implicitHeight: confirmColumn.implicitHeight + 24
                    radius: 10
                    color: ZqDtColors.elevatedBg
                    border.color: ZqDtColors.borderStrong
                    ColumnLayout {
                        id: confirmColumn
                        x: 12; y: 12
                        width: parent.width - 24
                        spacing: 8
                        Text { text: "Delete location history?"; color: ZqDtColors.textPrimary; font: ZqDtText.bodyStrong.font }
                        Text {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: "Everywhere I have recorded you being, removed for good. This does not change the setting above."
                            color: ZqDtColors.textSecondary
                            font: ZqDtText.body.font
                        }
                        Row {
                            spacing: 8
                            ZqGhostButton { objectName: "wipeCancel"; label: "Cancel"; action: () => confirm.visible = false }
                            ZqGhostButton {
                                objectName: "wipeDelete"
                                label: "Delete"
                                icon: "delete_outline"
                                action: () => { confirm.visible = false; section.history.wipeLocationHistory() }
                            }
                        }
                    }
                }
            }

            ZqHoverable {
                accessibleName: "Sense my day"
                objectName: "senseMyDay"
                Layout.fillWidth: true
                implicitHeight: senseText.implicitHeight + 16
                radius: 10
                action: () => ContextSenseSheet.show()
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 4
                    anchors.rightMargin: 4
                    spacing: 10
                    ZqGlyph { name: "sensors"; size: 18; color: ZqDtColors.accent }
                    ColumnLayout {
                        id: senseText
                        Layout.fillWidth: true
                        spacing: 2
                        Text { text: "Sense my day"; color: ZqDtColors.textPrimary; font: ZqDtText.bodyStrong.font }
                        Text {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: "Movement, sleep & energy - so messages land at the right moments"
                            color: ZqDtColors.textSecondary
                            font: ZqDtText.body.font
                        }
                    }
                    ZqGlyph { name: "chevron_right_rounded"; size: 20; color: ZqDtColors.textSecondary }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                RowLayout {
                    spacing: 6
                    ZqGlyph { name: "psychology"; size: 16; color: ZqDtColors.textSecondary }
                    Text { text: "Focus Area"; color: ZqDtColors.textPrimary; font: ZqDtText.bodyStrong.font }
                }
                AppTextArea {
                    objectName: "focusArea"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 64
                    placeholderText: "e.g., Remind me to drink water and stay positive..."
                    font: ZqDtText.body.font
                    text: section.history.focusArea
                    onTextChanged: section.history.focusArea = text
                }
            }

            ZqButton {
                objectName: "saveNotificationSettings"
                Layout.fillWidth: true
                label: "Save Settings"
                busy: section.history.saving
                action: () => section.history.save()
            }
        }
    }
}
