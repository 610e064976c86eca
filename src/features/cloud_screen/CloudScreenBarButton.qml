import QtQuick
import Quarnhold

// A round bar button of the remote screen; its label is the tooltip.
Item {
    id: root
    required property string icon
    required property string label
    property bool filled: false
    // What a reader hears; a toggle keeps it while its tooltip tells what a press does.
    property string name: label
    property bool checkable: false
    property bool checked: false
    signal tapped()

    implicitWidth: 38
    implicitHeight: 38

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: root.filled ? ZqDtColors.accent : hover.hovered ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(1, 1, 1, 0.06)
    }
    ZqGlyph {
        anchors.centerIn: parent
        name: root.icon
        size: 20
        color: "white"
    }
    HoverHandler { id: hover }
    // The kit's press area: a Tab stop with its ring, Space and Return, and the reader's actions.
    ZqPressArea {
        anchors.fill: parent
        name: root.name
        checkable: root.checkable
        checked: root.checked
        ringRadius: width / 2
        onClicked: root.tapped()
    }
    Rectangle {
        objectName: "cloudScreenTooltip"
        visible: hover.hovered
        z: 10
        anchors.top: parent.bottom
        anchors.topMargin: 6
        anchors.horizontalCenter: parent.horizontalCenter
        width: tip.implicitWidth + 16
        height: tip.implicitHeight + 8
        radius: 6
        color: "#2A2F38"
        Text { id: tip; anchors.centerIn: parent; text: root.label; font: ZqDtText.caption.font; color: "white" }
    }
}
