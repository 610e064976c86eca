import QtQuick
import Quarnhold

// The round menu button that opens the top menu drawer, with the activity count over its
// top-right corner. The colours fall back to the brightness's own when not given.
Item {
    id: button
    objectName: "commonTopMenuButton"

    // Optional colours: undefined takes the brightness's own.
    property var iconColor: undefined
    property var backgroundColor: undefined
    property var borderColor: undefined
    signal tapped()

    readonly property bool light: AppThemeService.isLightMode

    width: 44
    height: 44

    Rectangle {
        id: circle
        objectName: "commonTopMenuButtonCircle"
        anchors.fill: parent
        radius: 22
        color: button.backgroundColor !== undefined ? button.backgroundColor
                                         : button.light ? Qt.rgba(1, 1, 1, 0.85) : Qt.rgba(0, 0, 0, 0.2)
        border.width: 1.5
        border.color: button.borderColor !== undefined ? button.borderColor
                                            : button.light ? Qt.rgba(0.5, 0.5, 0.5, 0.2) : AppThemeService.dividerColor
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: ShadowEffect {
            blur: 8
            verticalOffset: 4
            color: Qt.rgba(0, 0, 0, button.light ? 0.06 : 0.2)
        }

        Rectangle {
            anchors.fill: parent
            radius: 22
            color: AppThemeService.dividerColor
            opacity: tap.pressed ? 1 : hover.hovered ? 0.5 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }

        MaterialIcon {
            objectName: "commonTopMenuButtonIcon"
            anchors.centerIn: parent
            name: "menu_rounded"
            size: 22
            color: button.iconColor !== undefined ? button.iconColor : button.light ? "#3A3A3A" : "white"
        }
    }

    // 3 outside the circle on the top and on the right; not clipped.
    ActivityCountBadge {
        objectName: "commonTopMenuButtonBadge"
        size: 17
        anchors.top: parent.top
        anchors.topMargin: -3
        anchors.right: parent.right
        anchors.rightMargin: -3
    }

    HoverHandler { id: hover }
    ZqPressArea {
        anchors.fill: parent
        name: "Menu"
        id: tap
        onClicked: button.tapped()
    }
}
