import QtQuick
import QtQuick.Controls
import Quarnhold

// A round icon tap target of the phone library, with its label as the tooltip.
Item {
    id: button
    property string icon
    property string tip: ""
    // What the button is called for the keyboard and screen readers.
    property string label: tip
    // A toggle keeps its label and says its state.
    property bool checkable: false
    property bool checked: false
    property color ink: AppThemeService.iconColor
    property real size: 22
    signal tapped()

    implicitWidth: Math.max(36, size + 10)
    implicitHeight: implicitWidth
    opacity: enabled ? 1 : 0.6

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: area.pressed ? Qt.rgba(0.5, 0.5, 0.5, 0.2) : area.containsMouse ? Qt.rgba(0.5, 0.5, 0.5, 0.1) : "transparent"
    }
    MaterialIcon { anchors.centerIn: parent; name: button.icon; size: button.size; color: button.ink }
    ZqPressArea {
        name: button.label
        checkable: button.checkable
        checked: button.checked
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: button.enabled
        onClicked: button.tapped()
    }
    ToolTip.visible: tip !== "" && area.containsMouse
    ToolTip.text: tip
    ToolTip.delay: 500
}
