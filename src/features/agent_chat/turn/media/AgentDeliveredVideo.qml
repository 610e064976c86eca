import QtQuick
import QtQuick.Window
import Quarnhold

// A finished studio video: its poster at the video's own shape (played in place once tapped),
// the title, cost and editor link, and Save.
ZqCardSurface {
    id: card
    objectName: "delivered_video"
    required property var attachment
    property string projectId: ""
    property var costCredits: undefined
    readonly property alias model: video

    AgentDeliveredVideoState {
        id: video
        attachment: card.attachment
        projectId: card.projectId
        costCredits: card.costCredits
    }

    width: video.cardWidth(video.aspect, card.Window.height > 0 ? card.Window.height : Screen.height)
    implicitHeight: column.implicitHeight
    clip: true

    Column {
        id: column
        width: parent.width

        Item {
            id: media
            width: parent.width
            height: width / video.aspect

            Rectangle {
                objectName: "delivered_video_player"
                anchors.fill: parent
                visible: video.playing
                color: "black"
                Loader { id: inlinePlayer; anchors.fill: parent }
            }

            Item {
                id: poster
                objectName: "delivered_video_play"
                anchors.fill: parent
                visible: !video.playing
                Accessible.role: Accessible.Button
                Accessible.name: "Play " + video.title

                Rectangle { anchors.fill: parent; color: "#0B0D17" }
                Image {
                    id: coverImage
                    objectName: "delivered_video_cover"
                    anchors.fill: parent
                    visible: status === Image.Ready
                    source: video.posterSource
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    onStatusChanged: if (status === Image.Ready) video.coverLoaded(implicitWidth, implicitHeight)
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 52; height: 52; radius: 26
                    color: Qt.rgba(0, 0, 0, 0.45)
                    border.width: 1.5
                    border.color: Qt.rgba(1, 1, 1, 0.8)
                    MaterialIcon { anchors.centerIn: parent; name: "play_arrow"; size: 30; color: "white" }
                }
                Rectangle {
                    objectName: "delivered_video_length"
                    visible: video.clockText !== ""
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 8
                    radius: 8
                    color: Qt.rgba(0, 0, 0, 0.6)
                    width: clock.implicitWidth + 12
                    height: clock.implicitHeight + 6
                    Text { id: clock; anchors.centerIn: parent; text: video.clockText; color: "white"; font.pixelSize: 11 }
                }
                TapHandler {
                    onTapped: {
                        video.play()
                        inlinePlayer.setSource(video.playerSource, {source: card.attachment.url, autoPlay: true, looping: false})
                    }
                }
            }
        }

        Text {
            objectName: "delivered_video_title"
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

        Flow {
            objectName: "delivered_video_meta"
            visible: video.costText !== "" || card.projectId !== ""
            x: 12
            width: parent.width - 24
            topPadding: 4
            Text {
                objectName: "delivered_video_cost"
                visible: video.costText !== ""
                text: video.costText
                font.pixelSize: 11
                color: AppThemeService.textSecondary
            }
            Text {
                visible: video.costText !== "" && card.projectId !== ""
                text: " \u00B7 "
                font.pixelSize: 11
                color: AppThemeService.textSecondary
            }
            Text {
                objectName: "delivered_video_editor"
                visible: card.projectId !== ""
                text: "Open in the editor"
                font.pixelSize: 11
                font.underline: true
                color: AppThemeService.accentColor
                ZqPressArea { anchors.fill: parent; name: "Open in the editor"; role: Accessible.Link; onClicked: video.openEditor() }
            }
        }

        Item {
            x: 12
            width: parent.width - 24
            height: save.implicitHeight + 22
            VideoChatActionButton {
                id: save
                objectName: "delivered_video_save"
                y: 10
                width: parent.width
                label: video.saving ? "Saving\u2026" : "Save"
                iconName: "download"
                busy: video.saving
                onTap: video.saving ? null : function() { video.save() }
            }
        }
    }
}
