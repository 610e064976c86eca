import QtQuick
import Quarnhold

// The outlined button; an active one carries the selected tint.
ZqHoverable {
    id: root
    objectName: "zqGhostButton"
    property string label: ""
    property string icon: ""
    property bool active: false
    readonly property color foreground: ZqSurfaceRules.ghostForeground(active, ZqDtColors.accent, ZqDtColors.textSecondary)

    radius: 8
    selected: active
    clickable: action !== null
    accessibleName: label !== "" ? label : tooltip
    implicitWidth: row.implicitWidth + 24
    implicitHeight: 32

    Rectangle {
        objectName: "zqGhostButtonFrame"
        width: root.width
        height: 32
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: ZqSurfaceRules.ghostBorder(root.active, ZqDtColors.accent, ZqDtColors.borderStrong)

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            ZqGlyph {
                visible: root.icon !== ""
                name: root.icon
                size: 15
                color: root.foreground
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: root.label
                color: root.foreground
                font: ZqDtText.body.font
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
