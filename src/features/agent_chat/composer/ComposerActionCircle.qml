import QtQuick
import Quarnhold

// A round 40-unit button of the composer row; enabled exactly when it has an action. Tab
// reaches it, Return and Space press it.
Rectangle {
    id: root

    property string label
    property string glyph
    // A drawn icon (a glyph name such as "mic") in place of the text glyph.
    property string icon
    property bool active: true
    // A toggle keeps its name and says its state.
    property bool checkable: false
    property bool checked: false
    property color fill: Qt.rgba(1, 1, 1, 0.08)
    property color glyphColor: "white"
    property color ringColor: "transparent"
    signal tapped()

    width: 40
    height: 40
    radius: 20
    color: fill
    border.color: ringColor
    border.width: ringColor.a > 0 ? 1 : 0
    enabled: active

    activeFocusOnTab: enabled && visible
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: checkable
    Accessible.checked: checked
    Accessible.focusable: true
    Accessible.focused: activeFocus
    Accessible.onPressAction: if (root.active) root.tapped()
    Keys.onReturnPressed: if (root.active) root.tapped()
    Keys.onEnterPressed: if (root.active) root.tapped()
    Keys.onSpacePressed: if (root.active) root.tapped()

    ZqFocusRing { targetRadius: root.radius }

    MaterialIcon {
        anchors.centerIn: parent
        visible: root.icon !== ""
        name: root.icon
        size: 20
        color: root.glyphColor
    }

    Text {
        anchors.centerIn: parent
        Accessible.ignored: true
        visible: root.icon === ""
        text: root.glyph
        textFormat: Text.PlainText
        color: root.glyphColor
        font.pixelSize: 18
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.active
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
