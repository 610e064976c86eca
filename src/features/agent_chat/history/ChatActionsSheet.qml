import QtQuick
import QtQuick.Layouts
import Quarnhold

// A thread's actions: rename or delete, both in red.
Rectangle {
    id: root
    signal chosen(string action)

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 16
    radius: 16
    color: AppThemeService.cardColor

    component ActionRow: Rectangle {
        id: row
        property string glyph
        property string label
        property string action
        Layout.fillWidth: true
        height: 48
        radius: 10
        color: hover.containsMouse ? AppThemeService.dividerColor : "transparent"
        Row {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            ZqGlyph { name: row.glyph; size: 18; color: "#E53935"; anchors.verticalCenter: parent.verticalCenter }
            Text { text: row.label; color: "#E53935"; font.pixelSize: 15; anchors.verticalCenter: parent.verticalCenter }
        }
        ZqPressArea { name: row.label; id: hover; anchors.fill: parent; hoverEnabled: true; onClicked: root.chosen(row.action) }
    }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
        spacing: 0
        ActionRow { objectName: "actions_rename"; glyph: "edit_rounded"; label: "Rename"; action: "rename" }
        ActionRow { objectName: "actions_delete"; glyph: "delete_outline_rounded"; label: "Delete"; action: "delete" }
    }
}
