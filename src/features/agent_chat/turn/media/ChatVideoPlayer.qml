import QtQuick
import QtQuick.Window
import Quarnhold

// An agent-made video at a web address: 16:9 picture with its badges, the title, and the
// Edit video / Save / Publish actions; a tap on the picture opens the full-screen player.
ZqCardSurface {
    id: card
    objectName: "chatVideoPlayer"
    required property var attachment
    readonly property alias model: video

    ChatVideoPlayerState { id: video; attachment: card.attachment }

    implicitWidth: 300
    width: Math.min(300, parent ? parent.width : 300)
    implicitHeight: column.implicitHeight
    clip: true

    Column {
        id: column
        width: parent.width

        Item {
            id: picture
            objectName: "chatVideoPicture"
            width: parent.width
            height: width * 9 / 16

            // The "Video Ready" placeholder, under the cover while it loads or when it fails.
            Rectangle {
                objectName: "chatVideoPlaceholder"
                anchors.fill: parent
                visible: cover.status !== Image.Ready
                color: AppThemeService.isLightMode ? "#EEF2F7" : "#151C28"
                Column {
                    anchors.centerIn: parent
                    spacing: 6
                    MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "videocam"; size: 32; color: AppThemeService.textSecondary }
                    Text { text: "Video Ready"; font.pixelSize: 12; font.weight: Font.DemiBold; color: AppThemeService.textSecondary }
                }
            }
            Image {
                id: cover
                objectName: "chatVideoCover"
                anchors.fill: parent
                visible: video.hasCoverImage
                source: video.coverUrl
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                sourceSize.width: video.decodeWidth(Screen.devicePixelRatio, Screen.width)
            }
            Rectangle {
                objectName: "chatVideoShade"
                anchors.fill: parent
                visible: video.hasCoverImage
                gradient: Gradient {
                    GradientStop { position: 0.5; color: "transparent" }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.5) }
                }
            }
            Column {
                objectName: "chatVideoPlay"
                anchors.centerIn: parent
                visible: video.validUrl !== ""
                spacing: 4
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 52; height: 52; radius: 26
                    color: Qt.rgba(0, 0, 0, 0.45)
                    border.width: 1.5
                    border.color: Qt.rgba(1, 1, 1, 0.8)
                    MaterialIcon { anchors.centerIn: parent; name: "play_arrow"; size: 30; color: "white" }
                }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Play"; color: "white"; font.pixelSize: 11; font.weight: Font.DemiBold }
            }
            Rectangle {
                objectName: "chatVideoLength"
                visible: video.lengthText !== ""
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 8
                radius: 8
                color: Qt.rgba(0, 0, 0, 0.6)
                width: lengthRow.implicitWidth + 12
                height: lengthRow.implicitHeight + 6
                Row {
                    id: lengthRow
                    anchors.centerIn: parent
                    spacing: 3
                    MaterialIcon { name: "schedule"; size: 12; color: "white" }
                    Text { objectName: "chatVideoLengthText"; text: video.lengthText; color: "white"; font.pixelSize: 11 }
                }
            }
            Rectangle {
                objectName: "chatVideoMark"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.margins: 8
                radius: 8
                color: Qt.rgba(0, 0, 0, 0.6)
                width: markRow.implicitWidth + 12
                height: markRow.implicitHeight + 6
                Row {
                    id: markRow
                    anchors.centerIn: parent
                    spacing: 3
                    MaterialIcon { name: "auto_awesome"; size: 12; color: "white" }
                    Text { text: "AI Video"; color: "white"; font.pixelSize: 11; font.weight: Font.DemiBold }
                }
            }
            ZqPressArea {
                anchors.fill: parent
                name: "Play the video"
                objectName: "chatVideoTap"
                enabled: video.validUrl !== ""
                onClicked: video.openFullScreen()
            }
        }

        Text {
            objectName: "chatVideoTitle"
            visible: video.title !== ""
            x: 12
            width: parent.width - 24
            topPadding: 10
            text: video.title
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: AppThemeService.textPrimary
        }

        Column {
            objectName: "chatVideoActions"
            visible: video.validUrl !== ""
            x: 12
            width: parent.width - 24
            topPadding: 10
            bottomPadding: 12
            spacing: 8
            Row {
                width: parent.width
                spacing: 8
                VideoChatActionButton {
                    objectName: "chatVideoEdit"
                    width: (parent.width - 8) / 2
                    label: "Edit video"
                    iconName: "movie"
                    onTap: function() { video.openStudioEditor() }
                }
                VideoChatActionButton {
                    objectName: "chatVideoSave"
                    width: (parent.width - 8) / 2
                    label: video.saving ? "Saving\u2026" : "Save"
                    iconName: "download"
                    busy: video.saving
                    onTap: video.saving ? null : function() { video.download() }
                }
            }
            VideoChatActionButton {
                objectName: "chatVideoPublish"
                width: parent.width
                primary: true
                label: video.publishing ? "Publishing\u2026" : "Publish"
                iconName: "rocket_launch"
                busy: video.publishing
                onTap: video.publishing ? null : function() { video.publish() }
            }
        }
        Item { width: 1; height: video.validUrl === "" ? 12 : 0 }
    }
}
