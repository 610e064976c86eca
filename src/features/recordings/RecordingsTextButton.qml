import QtQuick
import Quarnhold

// A text button of the recordings views: an optional icon and a label in one colour.
ZqHoverable {
    id: root
    objectName: "recordingsTextButton"
    property string label: ""
    accessibleName: label
    property string icon: ""
    property color tint: AppThemeService.accentColor
    property bool active: true
    readonly property color foreground: active ? tint : AppThemeService.textHint

    radius: 8
    clickable: active && action !== null
    implicitWidth: row.implicitWidth + 20
    implicitHeight: 34
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        ZqGlyph { visible: root.icon !== ""; anchors.verticalCenter: parent.verticalCenter; name: root.icon; size: 16; color: root.foreground }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            font.pixelSize: 14
            font.bold: true
            color: root.foreground
        }
    }
}
