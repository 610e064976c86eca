import QtQuick
import Quarnhold

// An on/off switch drawn in the theme's colours; a click asks for the other value and the
// switch shows whatever its owner then holds.
Item {
    id: toggle
    property bool checked: false
    signal toggled(bool value)
    implicitWidth: 46
    implicitHeight: 26

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: toggle.checked ? AppThemeService.switchActiveColor : AppThemeService.switchInactiveTrack
        Behavior on color { ColorAnimation { duration: 150 } }
        Rectangle {
            width: 20
            height: 20
            radius: 10
            y: 3
            x: toggle.checked ? parent.width - width - 3 : 3
            color: "white"
            Behavior on x { NumberAnimation { duration: 150 } }
        }
    }
    ZqHoverable {
        anchors.fill: parent
        radius: height / 2
        hoverColor: "transparent"
        action: () => toggle.toggled(!toggle.checked)
    }
}
