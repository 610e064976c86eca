import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// Asks before a song leaves the public catalogue; closes with true only for "Unpublish".
Rectangle {
    id: dialog
    objectName: "unpublishMusicDialog"
    required property string question

    implicitWidth: 360
    implicitHeight: column.implicitHeight + 40
    radius: 16
    color: AppThemeService.cardColor

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        RowLayout {
            spacing: 8
            MaterialIcon { name: "public_off"; size: 22; color: "#F44336" }
            Text {
                text: "Unpublish Music?"
                font.pixelSize: 18
                font.weight: Font.Bold
                color: AppThemeService.textPrimary
            }
        }
        Text {
            objectName: "unpublishQuestion"
            Layout.fillWidth: true
            text: dialog.question
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: AppThemeService.textPrimary
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: warning.implicitHeight + 20
            radius: 10
            color: Qt.rgba(0.96, 0.26, 0.21, 0.1)
            border.color: Qt.rgba(0.96, 0.26, 0.21, 0.3)
            Column {
                id: warning
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 4
                Text { text: "This will permanently remove:"; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
                Repeater {
                    model: ["• All likes on this track", "• All view counts", "• All comments and interactions",
                            "• Track from public recommendations"]
                    Text { required property string modelData; text: modelData; font.pixelSize: 13; color: AppThemeService.textPrimary }
                }
            }
        }
        Text {
            text: "Your music file will remain in your library."
            font.italic: true
            font.pixelSize: 13
            color: AppThemeService.textPrimary
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppPushButton {
                objectName: "unpublishCancel"
                text: "Cancel"
                onClicked: Navigation.modals.closeTop(false)
            }
            AppPushButton {
                objectName: "unpublishConfirm"
                text: "Unpublish"
                highlighted: true
                destructive: true
                onClicked: Navigation.modals.closeTop(true)
            }
        }
    }
}
