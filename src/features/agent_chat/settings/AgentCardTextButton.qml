import QtQuick
import Quarnhold

// A small text button of the settings cards; `primary` draws it in the accent colour.
ZqHoverable {
    id: root
    property string label: ""
    // What a screen reader says; a row's button names what it acts on.
    property string accessibleName: label
    property string icon: ""
    property bool primary: false
    property bool busy: false
    property bool enabledState: true
    property color tint: primary ? AppThemeService.accentColor : AppThemeService.textSecondary

    radius: 8
    clickable: enabledState && !busy && action !== null
    // Reached and pressed by keyboard too, and named to a screen reader by its label.
    activeFocusOnTab: clickable
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: if (clickable && action) action()
    Keys.onSpacePressed: if (clickable && action) action()
    Keys.onReturnPressed: if (clickable && action) action()
    Keys.onEnterPressed: if (clickable && action) action()
    opacity: enabledState ? 1 : 0.45
    implicitWidth: row.implicitWidth + 16
    implicitHeight: 28

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: "transparent"
        border.width: 2
        border.color: AppThemeService.accentColor
        visible: root.activeFocus
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        // Busy: the ring alone, and no press.
        ZqSpinner {
            visible: root.busy
            width: 13
            height: 13
            anchors.verticalCenter: parent.verticalCenter
            color: root.tint
        }
        MaterialIcon {
            visible: root.icon !== "" && !root.busy
            name: root.icon
            size: 15
            color: root.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            visible: !root.busy
            text: root.label
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: root.tint
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
