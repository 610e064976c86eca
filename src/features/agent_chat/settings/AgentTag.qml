import QtQuick
import Quarnhold

// A small tag beside a name; `accent` gives it the accent look.
Rectangle {
    property string text: ""
    property bool accent: false
    readonly property color ink: accent ? AppThemeService.accentColor : AppThemeService.textSecondary
    implicitWidth: label.implicitWidth + 12
    implicitHeight: 18
    radius: 9
    color: Qt.rgba(ink.r, ink.g, ink.b, 0.12)
    Text {
        id: label
        anchors.centerIn: parent
        text: parent.text
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: parent.ink
    }
}
