import QtQuick
import Quarnhold

// The create menu: a dark-topped sheet with a handle and two entries. It closes with the kind
// chosen ("character" or "scenario"); the opener shows the creation sheet.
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
                accessibleName: modelData.title
                required property var modelData
                objectName: modelData.kind === "character" ? "createCharacterEntry" : "createSceneEntry"
                width: column.width
                height: 64
                radius: 14
                action: () => Navigation.modals.closeTop(modelData.kind)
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
