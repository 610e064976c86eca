import QtQuick
import Qt5Compat.GraphicalEffects
import Quarnhold

// The primary action of a sheet. While busy only a spinner shows and presses are ignored;
// without an action it is disabled.
Item {
    // The keyboard and screen readers: Return or Space as a click.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: button.label
    Accessible.focusable: true
    Accessible.onPressAction: { if (button.pressable) { button.pressed(); button.pressAction() } }
    Keys.onReturnPressed: { if (button.pressable) { button.pressed(); button.pressAction() } }
    Keys.onSpacePressed: { if (button.pressable) { button.pressed(); button.pressAction() } }
    ZqFocusRing {}
    id: button
    objectName: "sheetGradientButton"
    property string label: ""
    property string icon: ""
    property var pressAction: null
    property bool busy: false
    property bool solid: false
    readonly property bool pressable: pressAction !== null && !busy
    signal pressed()

    width: parent ? parent.width : 240
    implicitHeight: 48
    height: implicitHeight
    opacity: pressAction === null ? 0.45 : 1

    // Where shader effects are not drawn (the software renderer), the same colours run across.
    Rectangle {
        anchors.fill: parent
        radius: 14
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: button.solid ? "#2D4A6F" : SheetKit.accent }
            GradientStop { position: 1; color: button.solid ? "#1E3A5F" : SheetKit.accentDeep }
        }
    }
    DropShadow {
        anchors.fill: face
        visible: !button.solid
        source: face
        verticalOffset: 4
        radius: 12
        samples: 25
        color: SheetKit.alpha(SheetKit.accent, 0.26)
    }
    Rectangle {
        id: shape
        anchors.fill: parent
        radius: 14
        visible: false
    }
    // Diagonal, top left to bottom right, clipped to the rounded shape.
    LinearGradient {
        id: face
        anchors.fill: parent
        source: shape
        start: Qt.point(0, 0)
        end: Qt.point(width, height)
        gradient: Gradient {
            GradientStop { position: 0; color: button.solid ? "#2D4A6F" : SheetKit.accent }
            GradientStop { position: 1; color: button.solid ? "#1E3A5F" : SheetKit.accentDeep }
        }
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8
        visible: !button.busy
        MaterialIcon {
            visible: button.icon !== ""
            name: button.icon
            size: 18
            color: "white"
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.label
            width: Math.min(implicitWidth, button.width - 64)
            font.family: "Poppins"
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: "white"
            elide: Text.ElideRight
            maximumLineCount: 1
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    ZqSpinner {
        objectName: "sheetButtonSpinner"
        anchors.centerIn: parent
        width: 18
        height: 18
        stroke: 2
        visible: button.busy
        color: SheetKit.text
    }
    TapHandler {
        enabled: button.pressable
        onTapped: { button.pressed(); button.pressAction() }
    }
    HoverHandler { cursorShape: button.pressable ? Qt.PointingHandCursor : Qt.ArrowCursor }
}
