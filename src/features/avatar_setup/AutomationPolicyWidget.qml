import QtQuick
import QtQuick.Layouts
import Quarnhold

// Whether automation is on for the avatar, and the one button that switches it. The host owns
// the switch; the panel loads the avatar's policy while shown and hides when the server has no
// automation at all.
Rectangle {
    id: root
    objectName: "automationPolicyWidget"
    required property bool automationEnabled
    required property string avatarId
    required property string avatarName
    required property bool isToggling
    signal enableRequested()
    signal disableRequested()

    readonly property color green: "#22C55E"

    AutomationPolicyWidgetState {
        id: policy
        avatarId: root.avatarId
        automationEnabled: root.automationEnabled
    }

    implicitHeight: column.implicitHeight + 32
    radius: 14
    color: root.automationEnabled ? Qt.rgba(0.133, 0.773, 0.369, 0.08) : AppThemeService.cardColor
    border.color: root.automationEnabled ? Qt.rgba(0.133, 0.773, 0.369, 0.24) : AppThemeService.dividerColor

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12

        RowLayout {
            spacing: 8
            MaterialIcon { name: "smart_toy"; size: 22; color: root.automationEnabled ? root.green : AppThemeService.textSecondary }
            Text { text: "Automation"; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
            Rectangle {
                objectName: "automationActive"
                visible: root.automationEnabled
                width: activeText.implicitWidth + 12
                height: 18
                radius: 9
                color: Qt.rgba(0.133, 0.773, 0.369, 0.16)
                Text { id: activeText; anchors.centerIn: parent; text: "ACTIVE"; font.pixelSize: 10; font.weight: Font.Bold; color: root.green }
            }
        }
        Text {
            objectName: "automationSentence"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: policy.sentence(root.automationEnabled, root.avatarName)
            font.pixelSize: 13
            color: AppThemeService.textSecondary
        }
        ZqHoverable {
            // The label says what a press does; a reader hears one toggle turn.
            accessibleName: "Automation"
            checkable: true
            checked: root.automationEnabled
            objectName: "automationToggle"
            implicitWidth: 1
            Layout.fillWidth: true
            height: 44
            radius: 12
            clickable: !root.isToggling
            action: () => root.automationEnabled ? root.disableRequested() : root.enableRequested()
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: root.isToggling ? "#9CA3AF" : (root.automationEnabled ? "#EF4444" : "#8B5CF6")
            }
            Row {
                anchors.centerIn: parent
                spacing: 8
                ZqSpinner { visible: root.isToggling; anchors.verticalCenter: parent.verticalCenter; width: 16; height: 16; color: "white" }
                MaterialIcon {
                    visible: !root.isToggling
                    anchors.verticalCenter: parent.verticalCenter
                    name: root.automationEnabled ? "power_settings_new" : "power"
                    size: 18
                    color: "white"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.automationEnabled ? "Disable Automation" : "Enable Automation"
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: "white"
                }
            }
        }
    }
}
