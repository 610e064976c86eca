import QtQuick
import Qt5Compat.GraphicalEffects
import Quarnhold

// The compact button of the chat's cards: filled accent, quiet link-style, or plain outlined.
Item {
    // The keyboard and screen readers: Return or Space as a click.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: button.accessibleName
    Accessible.focusable: true
    Accessible.onPressAction: { if (button.enabledNow) button.tapAction() }
    Keys.onReturnPressed: { if (button.enabledNow) button.tapAction() }
    Keys.onSpacePressed: { if (button.enabledNow) button.tapAction() }
    ZqFocusRing {}
    id: button
    property string label: ""
    // What a screen reader says; a card's button names what it acts on.
    property string accessibleName: label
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
        id: surface
        readonly property var shadow: ZqCardKit.buttonShadow(button.primary, button.enabledNow, button.accent)
        anchors.fill: parent
        radius: 9
        color: ZqCardKit.buttonFill(button.primary ? "primary" : button.quiet ? "quiet" : "plain", button.light, button.accent)
        border.width: button.primary || button.quiet ? 0 : 1
        border.color: Qt.rgba(AppThemeService.dividerColor.r, AppThemeService.dividerColor.g, AppThemeService.dividerColor.b, 0.9)
        Behavior on color { ColorAnimation { duration: 200 } }
        // The software renderer has no shader effects: there the button goes without its shadow.
        layer.enabled: shadow.blur > 0 && GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: ShadowEffect { blur: surface.shadow.blur; verticalOffset: surface.shadow.y; color: surface.shadow.color }
    }
    // The ink of a tap, spreading from where it landed, inside the rounded surface.
    Item {
        id: inkArea
        anchors.fill: parent
        clip: true
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software && ink.opacity > 0
        layer.effect: OpacityMask { maskSource: Rectangle { width: inkArea.width; height: inkArea.height; radius: 9 } }
        Rectangle {
            id: ink
            objectName: "zqCardButtonInk"
            property real cx: 0
            property real cy: 0
            property real grow: 0
            readonly property real reach: Math.sqrt(inkArea.width * inkArea.width + inkArea.height * inkArea.height)
            width: reach * 2 * grow
            height: width
            radius: width / 2
            x: cx - width / 2
            y: cy - height / 2
            opacity: 0
            color: button.primary ? Qt.rgba(1, 1, 1, 0.28) : Qt.rgba(button.accent.r, button.accent.g, button.accent.b, 0.18)
            ParallelAnimation {
                id: spread
                NumberAnimation { target: ink; property: "grow"; from: 0.1; to: 1; duration: 320; easing.type: Easing.OutCubic }
                SequentialAnimation {
                    PropertyAction { target: ink; property: "opacity"; value: 1 }
                    PauseAnimation { duration: 140 }
                    NumberAnimation { target: ink; property: "opacity"; to: 0; duration: 260 }
                }
            }
        }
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
        onTapped: (point) => {
            ink.cx = point.position.x
            ink.cy = point.position.y
            spread.restart()
            button.tapAction()
        }
    }
    HoverHandler { cursorShape: button.enabledNow ? Qt.PointingHandCursor : Qt.ArrowCursor }
}
