import QtQuick
import Quarnhold

// The kit's on/off switch in the desktop colours. `toggled` carries the new value; the
// owner decides whether `checked` follows.
Item {
    id: root
    objectName: "zqSwitch"
    property bool checked: false
    property bool interactive: true
    // The track's colour when on; a screen with its own accent passes it.
    property color onColor: ZqDtColors.accent
    // What the switch turns on, for a screen reader; a row that labels it passes its text.
    property string accessibleName: ""
    signal toggled(bool on)

    implicitWidth: 38
    implicitHeight: 22
    opacity: interactive ? 1 : 0.45
    activeFocusOnTab: interactive && visible
    Accessible.role: Accessible.CheckBox
    Accessible.name: accessibleName
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.focusable: interactive
    Accessible.focused: activeFocus
    Accessible.onToggleAction: if (root.interactive) root.toggled(!root.checked)
    Accessible.onPressAction: if (root.interactive) root.toggled(!root.checked)
    Keys.onSpacePressed: if (root.interactive) root.toggled(!root.checked)
    Keys.onReturnPressed: if (root.interactive) root.toggled(!root.checked)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        objectName: "zqSwitchTrack"
        color: root.checked ? root.onColor : ZqDtColors.borderStrong
        Behavior on color { ColorAnimation { duration: 120 } }
        Rectangle {
            width: parent.height - 6
            height: width
            radius: width / 2
            y: 3
            x: root.checked ? parent.width - width - 3 : 3
            color: "white"
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    ZqFocusRing { targetRadius: root.height / 2 }
    TapHandler {
        enabled: root.interactive
        onTapped: root.toggled(!root.checked)
    }
}
