import QtQuick
import QtQuick.Layouts
import Quarnhold

// A full-width on/off tile: the title over the subtitle and a switch, purple when on. The owner
// keeps the value; `toggled` reports each change.
Rectangle {
    id: root
    objectName: "glassCheckbox"
    property string title: ""
    property string subtitle: ""
    property bool value: false
    signal toggled(bool on)

    implicitHeight: row.implicitHeight + 24
    radius: 14
    color: AppThemeService.cardColor
    border.width: 1
    border.color: AppThemeService.dividerColor

    RowLayout {
        id: row
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 12 }
        spacing: 12
        Column {
            Layout.fillWidth: true
            Text { width: parent.width; text: root.title; elide: Text.ElideRight; font.pixelSize: 14; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
            Text { width: parent.width; text: root.subtitle; wrapMode: Text.WordWrap; font.pixelSize: 12; color: AppThemeService.textSecondary }
        }
        Rectangle {
            objectName: "glassCheckboxSwitch"
            Layout.preferredWidth: 40; Layout.preferredHeight: 22
            radius: 11
            color: root.value ? "#AB47BC" : AppThemeService.switchInactiveTrack
            Behavior on color { ColorAnimation { duration: 120 } }
            Rectangle {
                width: 16; height: 16; radius: 8; y: 3
                x: root.value ? parent.width - width - 3 : 3
                color: "white"
                Behavior on x { NumberAnimation { duration: 120 } }
            }
            ZqPressArea { name: root.title; checkable: true; checked: root.value; anchors.fill: parent; onClicked: root.toggled(!root.value) }
        }
    }
}
