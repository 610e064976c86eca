import QtQuick
import QtQuick.Layouts
import Quarnhold

// "Create Video": closes with "queue" (the video studio's automation queue), "now" (the trim
// dialog, then the job) or nothing.
Rectangle {
    id: dialog
    objectName: "musicVideoOptionsDialog"
    required property string songName

    implicitWidth: 380
    implicitHeight: column.implicitHeight + 40
    radius: 16
    color: AppThemeService.cardColor
    border.width: 1
    border.color: AppThemeService.cardBorderColor

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        RowLayout {
            spacing: 12
            Rectangle {
                width: 40
                height: 40
                radius: 12
                color: Qt.rgba(0.18, 0.5, 0.93, 0.15)
                MaterialIcon { anchors.centerIn: parent; name: "movie_creation_rounded"; size: 22; color: "#2F80ED" }
            }
            Column {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    text: "Create Video"
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: AppThemeService.textPrimary
                }
                Text {
                    objectName: "musicVideoSongName"
                    width: parent.width
                    text: dialog.songName
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: AppThemeService.textSecondary
                }
            }
        }
        Text {
            Layout.fillWidth: true
            text: "How would you like to create this music video?"
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: AppThemeService.textPrimary
        }
        AppPushButton {
            objectName: "musicVideoQueue"
            Layout.fillWidth: true
            text: "Add to Automation Queue"
            icon.name: "queue_rounded"
            onClicked: Navigation.modals.closeTop("queue")
        }
        AppPushButton {
            objectName: "musicVideoNow"
            Layout.fillWidth: true
            text: "Create Now"
            icon.name: "play_arrow_rounded"
            highlighted: true
            onClicked: Navigation.modals.closeTop("now")
        }
        AppPushButton {
            objectName: "musicVideoCancel"
            Layout.fillWidth: true
            text: "Cancel"
            flat: true
            onClicked: Navigation.modals.closeTop()
        }
    }
}
