import QtQuick
import QtQuick.Controls
import Quarnhold

// A round glass button of the creation screens: the card colour, or the violet gradient with
// its glow when primary; the tooltip shows after half a second's rest.
Item {
    id: root
    objectName: "glassIconButton"
    property string icon: ""
    property var action: null
    property bool primary: false
    property string tooltip: ""

    implicitWidth: 36
    implicitHeight: 36
    activeFocusOnTab: action !== null && visible
    Accessible.role: Accessible.Button
    Accessible.name: tooltip
    Accessible.focusable: action !== null
    Accessible.focused: activeFocus
    Accessible.onPressAction: if (root.action) root.action()
    Keys.onReturnPressed: if (root.action) root.action()
    Keys.onEnterPressed: if (root.action) root.action()
    Keys.onSpacePressed: if (root.action) root.action()
    ZqFocusRing { targetRadius: root.width / 2 }

    Rectangle {
        visible: root.primary
        anchors.centerIn: parent
        anchors.verticalCenterOffset: 3
        width: 36; height: 36; radius: 18
        color: Qt.rgba(0x66 / 255, 0x7E / 255, 0xEA / 255, 0.3)
    }
    Rectangle {
        objectName: "glassIconButtonDisc"
        anchors.fill: parent
        radius: width / 2
        color: AppThemeService.cardColor
        border.width: 1
        border.color: AppThemeService.dividerColor
        gradient: root.primary ? primaryGradient : null
        Gradient {
            id: primaryGradient
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#667EEA" }
            GradientStop { position: 1; color: "#764BA2" }
        }
        ZqGlyph { anchors.centerIn: parent; name: root.icon; size: 18; color: AppThemeService.textPrimary }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: root.action !== null
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (root.action) root.action()
    }
    ToolTip.visible: tooltip !== "" && area.containsMouse
    ToolTip.delay: 500
    ToolTip.text: tooltip
}
