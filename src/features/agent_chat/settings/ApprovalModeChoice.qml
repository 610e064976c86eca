import QtQuick
import QtQuick.Layouts
import Quarnhold

// "Ask me first" or "Run automatically" for the person's account.
ColumnLayout {
    id: root
    objectName: "account_mode_choice"
    Layout.fillWidth: true
    spacing: 0

    ApprovalModeChoiceState {
        id: choice
        Component.onCompleted: load()
    }

    Repeater {
        model: choice.options
        delegate: Rectangle {
            id: option
            required property var modelData
            readonly property bool selected: choice.selected === modelData.mode
            readonly property color accent: AppThemeService.accentColor
            readonly property color muted: AppThemeService.textSecondary
            objectName: modelData.key
            Layout.fillWidth: true
            Layout.bottomMargin: 6
            implicitHeight: Math.max(44, optionColumn.implicitHeight + 16)
            radius: 10
            color: selected ? Qt.rgba(accent.r, accent.g, accent.b, 0.08) : "transparent"
            border.width: selected ? 1.3 : 1
            border.color: selected ? Qt.rgba(accent.r, accent.g, accent.b, 0.7) : Qt.rgba(muted.r, muted.g, muted.b, 0.18)
            Behavior on color { ColorAnimation { duration: 140 } }
            // One of two, from the keyboard too.
            activeFocusOnTab: true
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData.label
            Accessible.checkable: true
            Accessible.checked: selected
            Accessible.focusable: true
            Accessible.focused: activeFocus
            Accessible.onPressAction: choice.pick(option.modelData.mode)
            Accessible.onToggleAction: choice.pick(option.modelData.mode)
            Keys.onReturnPressed: choice.pick(option.modelData.mode)
            Keys.onEnterPressed: choice.pick(option.modelData.mode)
            Keys.onSpacePressed: choice.pick(option.modelData.mode)
            ZqFocusRing { targetRadius: 10 }

            MaterialIcon {
                id: radio
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                name: option.selected ? "radio_button_checked" : "radio_button_unchecked"
                size: 18
                color: option.selected ? option.accent : option.muted
            }
            Column {
                id: optionColumn
                anchors.left: radio.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    width: parent.width
                    text: option.modelData.label
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    color: AppThemeService.textPrimary
                }
                Text {
                    width: parent.width
                    text: option.modelData.description
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: AppThemeService.textSecondary
                }
            }
            TapHandler { onTapped: choice.pick(option.modelData.mode) }
        }
    }
    Text {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "It always asks before deleting an avatar, a series or a course, and before real-money ad spend."
        font.pixelSize: 12
        color: AppThemeService.textSecondary
    }
    Text {
        objectName: "mode_error"
        visible: choice.error !== ""
        Layout.fillWidth: true
        Layout.topMargin: 4
        wrapMode: Text.Wrap
        text: choice.error
        font.pixelSize: 12
        color: AppThemeService.isLightMode ? "#C0392B" : "#F87171"
    }
}
