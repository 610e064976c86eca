import QtQuick
import Quarnhold

// The keyboard's mark: a 2 px ring just outside `target` while the keyboard is on it. A
// control that also takes focus from the mouse shows it only for the keyboard (visualFocus).
Rectangle {
    id: ring
    objectName: "zqFocusRing"
    property Item target: parent
    property real targetRadius: 8
    readonly property bool shown: target !== null && target.visible
        && (target.visualFocus !== undefined ? target.visualFocus : target.activeFocus)

    x: -3
    y: -3
    width: target ? target.width + 6 : 0
    height: target ? target.height + 6 : 0
    z: 1000
    radius: targetRadius + 3
    color: "transparent"
    border.width: 2
    // Full strength: the softer field token is lost on a filled button or a busy page.
    border.color: ZqDtColors.accent
    visible: shown
    Accessible.ignored: true
}
