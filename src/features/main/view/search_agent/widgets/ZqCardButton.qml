import QtQuick
import Quarnhold

// The compact button of the chat's cards: filled accent, quiet link-style, or plain outlined.
Item {
    id: button
    property string label: ""
    property string icon: ""
    property bool primary: false
    property bool quiet: false
    property bool busy: false
    property var tapAction: null
    readonly property bool light: AppThemeService.isLightMode
    readonly property color accent: AppThemeService.accentColor
    readonly property bool enabledNow: tapAction !== null && !busy
    readonly property color ink: primary ? "white" : quiet ? accent : (light ? "#1A1A2E" : "white")

    implicitWidth: row.implicitWidth + (quiet ? 24 : 56)
    implicitHeight: 32
    opacity: ZqCardKit.buttonOpacity(busy, tapAction !== null)

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: ZqCardKit.buttonFill(button.primary ? "primary" : button.quiet ? "quiet" : "plain", button.light, button.accent)
        border.width: button.primary || button.quiet ? 0 : 1
        border.color: Qt.rgba(AppThemeService.dividerColor.r, AppThemeService.dividerColor.g, AppThemeService.dividerColor.b, 0.9)
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        MaterialIcon {
            visible: button.icon !== ""
            name: button.icon
            size: 14
            color: button.ink
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.label
            font.family: "Poppins"
            font.pixelSize: 12
            font.weight: button.quiet && !button.primary ? Font.Medium : Font.DemiBold
            color: button.ink
            elide: Text.ElideRight
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    TapHandler {
        enabled: button.enabledNow
        onTapped: button.tapAction()
    }
    HoverHandler { cursorShape: button.enabledNow ? Qt.PointingHandCursor : Qt.ArrowCursor }
}
