import QtQuick
import Quarnhold

// A glyph of the post's action bar with its count; both take the active colour when active.
ZqHoverable {
    id: root
    property string icon: ""
    property string count: ""
    property bool active: false
    property color activeColor: ZqDtColors.accent
    readonly property color ink: active ? activeColor : ZqDtColors.textSecondary

    radius: 6
    implicitWidth: row.implicitWidth + 12
    implicitHeight: 30

    Row {
        id: row
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        ZqGlyph { objectName: "feedActionGlyph"; name: root.icon; size: 18; color: root.ink }
        Text {
            objectName: "feedActionCount"
            visible: root.count.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: root.count
            font: ZqDtText.caption.font
            color: root.ink
        }
    }
}
