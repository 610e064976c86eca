import QtQuick
import Quarnhold

// A tinted outline button; disabled without an action.
Item {
    // The keyboard and screen readers: Return or Space as a click.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: button.label
    Accessible.focusable: true
    Accessible.onPressAction: { if (button.pressable) button.pressAction() }
    Keys.onReturnPressed: { if (button.pressable) button.pressAction() }
    Keys.onSpacePressed: { if (button.pressable) button.pressAction() }
    ZqFocusRing {}
    id: button
    objectName: "sheetOutlineButton"
    property string label: ""
    property string icon: ""
    property color tint: SheetKit.accent
    property var pressAction: null
    readonly property bool pressable: pressAction !== null

    width: parent ? parent.width : 240
    implicitHeight: 44
    height: implicitHeight
    opacity: pressable ? 1 : 0.45

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: SheetKit.alpha(button.tint, 0.05)
        border.width: 1
        border.color: SheetKit.alpha(button.tint, 0.35)
    }
    Row {
        anchors.centerIn: parent
        spacing: 8
        MaterialIcon {
            visible: button.icon !== ""
            name: button.icon
            size: 17
            color: SheetKit.alpha(button.tint, 0.85)
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.label
            width: Math.min(implicitWidth, button.width - 64)
            font.family: "Poppins"
            font.pixelSize: 13
            font.weight: Font.Medium
            color: SheetKit.alpha(button.tint, 0.85)
            elide: Text.ElideRight
            maximumLineCount: 1
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    TapHandler {
        enabled: button.pressable
        onTapped: button.pressAction()
    }
    HoverHandler { cursorShape: button.pressable ? Qt.PointingHandCursor : Qt.ArrowCursor }
}
