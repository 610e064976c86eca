import QtQuick
import Quarnhold

// A 44 px round button of the map's bar: filled and bordered, or flat; dimmed when disabled.
Item {
    id: button
    property string icon: ""
    // What it does, for the keyboard and screen readers; the icon's name when not given.
    property string label: ""
    property bool flat: false
    property bool disabled: false
    property bool checkable: false
    property bool checked: false
    signal tapped()

    width: 44
    height: 44
    opacity: 1

    Rectangle {
        anchors.fill: parent
        radius: 22
        visible: !button.flat
        color: Qt.rgba(AppThemeService.cardColor.r, AppThemeService.cardColor.g, AppThemeService.cardColor.b, 0.94)
        border.color: AppThemeService.cardBorderColor
    }
    MaterialIcon {
        anchors.centerIn: parent
        name: button.icon
        size: 20
        color: button.disabled ? AppThemeService.textHint : (AppThemeService.isLightMode ? "#3A3A3A" : "white")
    }
    ZqPressArea {
        name: button.label
        checkable: button.checkable
        checked: button.checked
        anchors.fill: parent
        enabled: !button.disabled
        onClicked: button.tapped()
    }
}
