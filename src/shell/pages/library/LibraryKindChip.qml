import QtQuick
import Quarnhold

// A kind filter: icon and label, accent colours when selected.
ZqHoverable {
    id: root
    required property string label
    accessibleName: label
    required property string icon
    required property bool chosen
    radius: 14
    implicitWidth: row.implicitWidth + 20
    implicitHeight: 28
    Rectangle {
        width: root.width
        height: root.height
        radius: 14
        color: root.chosen ? ZqDtColors.accentSubtle : "transparent"
        border.width: 1
        border.color: root.chosen ? ZqDtColors.accent : ZqDtColors.border
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 5
            ZqGlyph { name: root.icon; size: 14; color: root.chosen ? ZqDtColors.accent : ZqDtColors.textSecondary; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: root.label
                font: ZqDtText.caption.font
                color: root.chosen ? ZqDtColors.accent : ZqDtColors.textSecondary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
