import QtQuick
import Quarnhold

// The round microphone button: starts and stops dictation into its text box.
Item {
    id: root
    objectName: "dictationMicButton"
    required property DictationToggle toggle
    property real diameter: 40

    // The toggle belongs to the page's state, which may go a moment before this view does.
    readonly property bool listening: toggle ? toggle.listening : false
    readonly property bool light: AppThemeService.isLightMode

    width: diameter
    height: diameter

    // A toggle the keyboard reaches; named once, listening is its state (a renamed control is
    // not spoken).
    activeFocusOnTab: visible && enabled
    Accessible.role: Accessible.Button
    Accessible.name: DictationStyle.accessibleLabel(false)
    Accessible.checkable: true
    Accessible.checked: listening
    Accessible.focusable: true
    Accessible.focused: activeFocus
    Accessible.onPressAction: press()
    Keys.onReturnPressed: press()
    Keys.onEnterPressed: press()
    Keys.onSpacePressed: press()
    function press() { if (root.toggle) root.toggle.requestToggle() }
    ZqFocusRing { targetRadius: root.diameter / 2 }

    Rectangle {
        objectName: "dictationMicCircle"
        anchors.fill: parent
        radius: width / 2
        color: DictationStyle.buttonFill(root.listening)
        border.width: root.listening ? 1 : 0
        border.color: DictationStyle.buttonBorder(root.listening)
    }
    ZqIcon {
        objectName: "dictationMicGlyph"
        anchors.centerIn: parent
        size: 19
        outline: DictationStyle.buttonGlyph(root.listening)
        color: DictationStyle.glyphColor(root.listening, root.light)
    }
    TapHandler { onTapped: root.press() }
}
