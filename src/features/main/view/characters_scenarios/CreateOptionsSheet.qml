import QtQuick
import Quarnhold

// The hub's create menu: a dark-topped sheet with a handle and two entries. The creation sheet
// they open is not part of this build yet, so they are shown dimmed.
Rectangle {
    id: sheet
    objectName: "createOptionsSheet"
    implicitWidth: 480
    implicitHeight: column.implicitHeight + 32
    radius: 20
    color: AppThemeService.isLightMode ? "#FFFFFF" : "#1C1C1E"
    gradient: Gradient {
        GradientStop { position: 0.0; color: AppThemeService.isLightMode ? "#ECECF1" : "#111114" }
        GradientStop { position: 0.25; color: sheet.color }
    }

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 8
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40; height: 4; radius: 2
            color: AppThemeService.textHint
        }
        Item { width: 1; height: 8 }
        Repeater {
            model: [
                { kind: "character", title: "Create Character", subtitle: "Design a new AI companion", icon: "person_add" },
                { kind: "scenario", title: "Create Scene", subtitle: "Craft an interactive story or situation", icon: "movie" }
            ]
            delegate: ZqHoverable {
                required property var modelData
                objectName: modelData.kind === "character" ? "createCharacterEntry" : "createSceneEntry"
                width: column.width
                height: 64
                radius: 14
                // The creation sheet is not part of this build: the entries show, dimmed.
                enabled: false
                opacity: 0.5
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 14
                    Rectangle {
                        width: 40; height: 40; radius: 12
                        color: Qt.rgba(0.61, 0.15, 0.69, 0.18)
                        MaterialIcon { anchors.centerIn: parent; name: modelData.icon; size: 22; color: AppThemeService.accentColor }
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text { text: modelData.title; font.pixelSize: 16; font.bold: true; color: AppThemeService.textPrimary }
                        Text { text: modelData.subtitle; font.pixelSize: 13; color: AppThemeService.textSecondary }
                    }
                }
            }
        }
    }
}
