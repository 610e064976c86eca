import QtQuick
import Quarnhold

// A leading check box with its title; the whole row ticks.
ZqHoverable {
    id: tick
    accessibleName: tick.title
    property string title: ""
    accessibleRole: Accessible.CheckBox
    checkable: true
    signal toggled(bool value)

    width: parent ? parent.width : 0
    height: Math.max(36, label.implicitHeight + 12)
    radius: 8
    action: () => tick.toggled(!tick.checked)

    Rectangle {
        id: box
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        radius: 5
        color: tick.checked ? AppThemeService.accentColor : "transparent"
        border.width: tick.checked ? 0 : 1.5
        border.color: AppThemeService.textSecondary
        ZqGlyph { anchors.centerIn: parent; visible: tick.checked; name: "check"; size: 16; color: "white" }
    }
    Text {
        id: label
        anchors.left: box.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        wrapMode: Text.Wrap
        text: tick.title
        font.family: ZqDtText.body.family
        font.pixelSize: 15
        color: AppThemeService.textPrimary
    }
}
