import QtQuick
import Quarnhold

// A static tag: one line, at most 260 px of label.
Rectangle {
    id: root
    objectName: "zqChip"
    property string label: ""
    property string icon: ""
    property bool selected: false

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 4
    radius: 4
    color: selected ? Qt.rgba(ZqDtColors.textTertiary.r, ZqDtColors.textTertiary.g, ZqDtColors.textTertiary.b, 0.14)
                    : "transparent"
    border.width: selected ? 0 : 1
    border.color: selected ? "transparent" : ZqDtColors.border

    Row {
        id: row
        x: 8
        y: 2
        spacing: 4
        ZqGlyph {
            visible: root.icon !== ""
            name: root.icon
            size: 11
            color: ZqDtColors.textTertiary
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "zqChipLabel"
            width: Math.min(implicitWidth, 260)
            text: root.label
            color: root.selected ? ZqDtColors.textTertiary : ZqDtColors.textSecondary
            font.family: ZqDtText.caption.family
            font.pixelSize: ZqDtText.caption.size
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
            wrapMode: Text.NoWrap
        }
    }
}
