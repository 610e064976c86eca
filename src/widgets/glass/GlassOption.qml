import QtQuick
import QtQuick.Layouts
import Quarnhold

// A full-width choice tile: the gradient disc with its icon, the title over the subtitle, and a
// chevron. Without an action it does not react.
Rectangle {
    id: root
    objectName: "glassOption"
    property string icon: ""
    property string title: ""
    property string subtitle: ""
    property var action: null

    implicitHeight: row.implicitHeight + 24
    radius: 14
    color: AppThemeService.isLightMode ? Qt.rgba(0.5, 0.5, 0.5, 0.06) : Qt.rgba(1, 1, 1, 0.08)
    border.width: 1
    border.color: AppThemeService.dividerColor

    RowLayout {
        id: row
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 12 }
        spacing: 12
        Item {
            Layout.preferredWidth: 40; Layout.preferredHeight: 40
            Rectangle { anchors.centerIn: parent; anchors.verticalCenterOffset: 3; width: 40; height: 40; radius: 20; color: Qt.rgba(0x66 / 255, 0x7E / 255, 0xEA / 255, 0.35) }
            Rectangle {
                anchors.fill: parent; radius: 20
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#667EEA" }
                    GradientStop { position: 1; color: "#764BA2" }
                }
                ZqGlyph { anchors.centerIn: parent; name: root.icon; size: 20; color: "white" }
            }
        }
        Column {
            Layout.fillWidth: true
            Text { width: parent.width; text: root.title; elide: Text.ElideRight; font.pixelSize: 14; font.weight: Font.Bold; color: AppThemeService.textPrimary }
            Text { width: parent.width; text: root.subtitle; wrapMode: Text.WordWrap; font.pixelSize: 12; color: AppThemeService.textSecondary }
        }
        ZqGlyph { name: "chevron_right_rounded"; size: 20; color: AppThemeService.textSecondary }
    }
    ZqPressArea {
        name: root.title
        anchors.fill: parent
        enabled: root.action !== null
        onClicked: if (root.action) root.action()
    }
}
