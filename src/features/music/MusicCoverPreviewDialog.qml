import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// The new cover while it is drawn: its state, the picture once ready, and "Keep This" /
// "Discard", "Close" after a failure, "Cancel" otherwise.
Rectangle {
    id: dialog
    objectName: "musicCoverPreviewDialog"
    required property MusicCoverPreviewState preview

    readonly property bool ready: preview.status === "completed"
    readonly property bool failed: preview.status === "failed"
    readonly property color purple: "#AB47BC"

    implicitWidth: 380
    implicitHeight: column.implicitHeight + 40
    radius: 16
    color: AppThemeService.cardColor
    border.width: 1
    border.color: AppThemeService.cardBorderColor

    Connections {
        target: dialog.preview
        function onCloseRequested() { Navigation.modals.closeTop() }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        RowLayout {
            spacing: 10
            MaterialIcon {
                name: dialog.ready ? "check_circle_rounded" : dialog.failed ? "error_rounded" : "auto_awesome_rounded"
                size: 24
                color: dialog.ready ? "#4CAF50" : dialog.failed ? "#F44336" : dialog.purple
            }
            Column {
                spacing: 2
                Text {
                    objectName: "musicCoverPreviewTitle"
                    text: dialog.preview.title
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: AppThemeService.textPrimary
                }
                Text {
                    visible: dialog.preview.status === "generating" || dialog.preview.status === "processing"
                    text: "Please wait..."
                    font.pixelSize: 12
                    color: AppThemeService.textSecondary
                }
            }
        }

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 220
            height: 220
            radius: 14
            color: AppThemeService.cardColorElevated
            border.width: dialog.ready ? 2 : 1
            border.color: dialog.ready ? "#4CAF50" : AppThemeService.cardBorderColor
            clip: true
            Image {
                id: picture
                anchors.fill: parent
                visible: dialog.ready && dialog.preview.imageUrl !== ""
                source: visible ? dialog.preview.imageUrl : ""
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            BusyIndicator {
                anchors.centerIn: parent
                running: !dialog.failed && (!picture.visible || picture.status === Image.Loading)
                visible: running
                palette.dark: dialog.purple
            }
            Column {
                anchors.centerIn: parent
                width: parent.width - 24
                spacing: 6
                visible: dialog.failed || (picture.visible && picture.status === Image.Error)
                MaterialIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: dialog.failed ? "error_outline_rounded" : "broken_image_rounded"
                    size: 32
                    color: dialog.failed ? "#F44336" : AppThemeService.mutedIconColor
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: dialog.failed ? (dialog.preview.error !== "" ? dialog.preview.error : "An error occurred") : "Failed to load preview"
                    font.pixelSize: 12
                    color: dialog.failed ? "#F44336" : AppThemeService.textSecondary
                }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 24
                visible: !dialog.ready && !dialog.failed
                text: "Creating your cover art..."
                font.pixelSize: 12
                color: AppThemeService.textSecondary
            }
        }

        Text {
            objectName: "musicCoverPreviewStatus"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.preview.statusLine
            font.pixelSize: 13
            color: dialog.failed ? "#F44336" : AppThemeService.textPrimary
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            AppPushButton {
                objectName: "musicCoverPreviewDiscard"
                visible: dialog.ready && dialog.preview.imageUrl !== ""
                Layout.preferredWidth: 110
                text: "Discard"
                onClicked: dialog.preview.discard()
            }
            AppPushButton {
                objectName: "musicCoverPreviewKeep"
                visible: dialog.ready && dialog.preview.imageUrl !== ""
                Layout.fillWidth: true
                enabled: !dialog.preview.applying
                highlighted: true
                text: "Keep This"
                icon.name: "check_rounded"
                onClicked: dialog.preview.keep()
            }
            AppPushButton {
                objectName: "musicCoverPreviewClose"
                visible: dialog.failed
                Layout.fillWidth: true
                text: "Close"
                onClicked: Navigation.modals.closeTop()
            }
            AppPushButton {
                objectName: "musicCoverPreviewCancel"
                visible: !dialog.failed && !(dialog.ready && dialog.preview.imageUrl !== "")
                Layout.fillWidth: true
                text: "Cancel"
                onClicked: dialog.preview.discard()
            }
        }
    }
}
