import QtQuick
import Quarnhold

// A transcript status as a small tinted label.
Rectangle {
    id: chip
    property string status: "none"
    readonly property color tint: RecordingsViewRules.chipColor(status)
    objectName: "transcriptChip_" + status
    width: row.implicitWidth + 12
    height: 20
    radius: 8
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        ZqGlyph { anchors.verticalCenter: parent.verticalCenter; name: RecordingsViewRules.chipIcon(chip.status); size: 12; color: chip.tint }
        Text { anchors.verticalCenter: parent.verticalCenter; text: RecordingsViewRules.chipText(chip.status); font.pixelSize: 11; font.bold: true; color: chip.tint }
    }
}
