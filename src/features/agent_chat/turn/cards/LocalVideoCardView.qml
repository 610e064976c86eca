import QtQuick
import Quarnhold

// A video rendered on a computer: played in place when its file is on this computer, else a
// panel that says where it is. The words are LocalVideoCard's.
ZqCardSurface {
    id: card
    objectName: "localVideoCard"

    required property var attachment
    // The file inside the product folder; empty when it is not on this computer.
    readonly property string path: LocalVideoCard.playablePath(card.attachment && card.attachment.local_path
                                                               ? card.attachment.local_path : "")
    property bool playing: false

    implicitWidth: 300
    width: Math.min(300, parent ? parent.width : 300)
    implicitHeight: column.implicitHeight
    clip: true

    Column {
        id: column
        width: parent.width

        Item {
            id: stage
            width: parent.width
            height: width * 9 / 16

            Rectangle {
                anchors.fill: parent
                visible: !player.active
                color: "#0B0D17"
            }
            Loader {
                id: player
                anchors.fill: parent
                active: card.playing && card.path !== ""
                sourceComponent: VideoPlayerWidget {
                    objectName: "localVideoPlayer"
                    source: card.path
                    autoPlay: true
                    looping: true
                }
            }
            // On this computer: a round play button in the accent colour.
            Rectangle {
                objectName: "localVideoPlay"
                visible: !card.playing && card.path !== ""
                anchors.centerIn: parent
                width: 54
                height: 54
                radius: 27
                color: AppThemeService.accentColor
                border.width: 6
                border.color: Qt.rgba(color.r, color.g, color.b, 0.3)
                MaterialIcon { anchors.centerIn: parent; name: "play_arrow_rounded"; size: 30; color: "white" }
                ZqPressArea { anchors.fill: parent; name: "Play " + LocalVideoCard.title(card.attachment && card.attachment.title ? card.attachment.title : ""); onClicked: card.playing = true }
            }
            // Elsewhere: where it is and how to watch it.
            Column {
                objectName: "localVideoElsewhere"
                visible: card.path === ""
                anchors.centerIn: parent
                width: parent.width - 24
                spacing: 4
                MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "computer"; size: 26; color: "#B8C0D0" }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Rendered on your desktop"
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: "white"
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Open Quarnhold on that computer to watch"
                    font.pixelSize: 11
                    color: "#B8C0D0"
                }
            }
        }

        Item { width: 1; height: 10 }
        Text {
            objectName: "localVideoTitle"
            x: 12
            width: parent.width - 24
            text: LocalVideoCard.title(card.attachment && card.attachment.title ? card.attachment.title : "")
            font.pixelSize: 13
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
            color: AppThemeService.textPrimary
        }
        Item { width: 1; height: 2 }
        Text {
            objectName: "localVideoSubtitle"
            x: 12
            width: parent.width - 24
            text: LocalVideoCard.subtitleOf(card.attachment && card.attachment.metadata ? card.attachment.metadata : ({}),
                                            card.attachment ? card.attachment.duration : undefined)
            font.pixelSize: 11
            elide: Text.ElideRight
            maximumLineCount: 1
            color: AppThemeService.textSecondary
        }
        Item { width: 1; height: 12 }
    }
}
