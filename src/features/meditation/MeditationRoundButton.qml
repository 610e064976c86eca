import QtQuick
import Quarnhold

// A round control of the meditation screens: a glyph in a circle, dimmed without an action.
ZqHoverable {
    id: root
    property string glyph: ""
    property real diameter: 60
    property real glyphSize: diameter / 2
    property bool enabledLook: action !== null
    property color fill: enabledLook ? Qt.rgba(0.61, 0.15, 0.69, 0.2) : Qt.rgba(0.5, 0.5, 0.5, 0.1)
    property color ring: enabledLook ? Qt.rgba(0.61, 0.15, 0.69, 0.4) : Qt.rgba(0.5, 0.5, 0.5, 0.2)
    property color glyphColor: enabledLook ? (ZqDtColors.light ? "#7B1FA2" : "white") : (ZqDtColors.light ? "#78787F" : "#9B9B9B")

    implicitWidth: diameter
    implicitHeight: diameter
    radius: diameter / 2
    clickable: enabledLook && action !== null

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: root.fill
        border.width: 1.5
        border.color: root.ring
    }
    MaterialIcon {
        anchors.centerIn: parent
        name: root.glyph
        size: root.glyphSize
        color: root.glyphColor
    }
}
