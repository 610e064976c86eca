import QtQuick
import Quarnhold

// One finished piece of media in a turn, drawn by the card its kind calls for: the image
// card with takes, a plain picture, the song card, the video player, a video rendered on a
// computer, or a generic row with a download button.
Item {
    id: row
    objectName: "turn_media_" + card
    required property string card
    required property var attachment
    // The picture's address for a plain image; the heading of expired media.
    property string source: ""
    property string expiredHeading: ""
    property bool regenerating: false
    property real gapAbove: 12
    // The chat that makes new takes of a picture and records a song's publishing; none in
    // views that only show.
    property QtObject takeSource: null
    readonly property bool hasContext: !!row.attachment && !!row.attachment.context
    signal download()

    implicitHeight: loader.item ? loader.item.implicitHeight + gapAbove : gapAbove

    Loader {
        id: loader
        y: row.gapAbove
        width: row.width
        sourceComponent: {
            switch (row.card) {
            case "imageCard": return imageCard
            case "image": return plainImage
            case "localImage": return plainImage
            case "music": return song
            case "videoPlayer": return video
            case "localVideo": return localVideo
            case "deliveredVideo": return delivered
            case "expired": return expired
            }
            return generic
        }
    }

    Component {
        id: imageCard
        Item {
            implicitHeight: picture.implicitHeight
            AgentImageCard {
                id: picture
                objectName: "turn_image_card"
                width: Math.min(360, row.width)
                attachment: row.attachment
                takeSource: row.hasContext ? row.takeSource : null
            }
        }
    }
    Component {
        id: plainImage
        Item {
            implicitHeight: frame.height
            Rectangle {
                id: frame
                objectName: "turn_image"
                width: Math.min(360, row.width)
                height: shown.status === Image.Ready && shown.implicitWidth > 0
                        ? Math.min(width * shown.implicitHeight / shown.implicitWidth, 520) : width * 0.75
                radius: 14
                clip: true
                color: TurnInks.faded(AppThemeService.textPrimary, 0.04)
                Image {
                    id: shown
                    anchors.fill: parent
                    source: row.source
                    sourceSize.width: 720
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                }
                TapHandler { onTapped: plainViewer.show({ url: row.source, title: (row.attachment && row.attachment.title) || "" }) }
                ImageViewerPopup { id: plainViewer }
            }
        }
    }
    Component {
        id: song
        Item {
            implicitHeight: songCard.implicitHeight
            AgentMusicCard {
                id: songCard
                objectName: "turn_music_card"
                width: Math.min(340, row.width)
                attachment: row.attachment
                regenerating: row.regenerating
                onPublishedIdsRecorded: (ids) => {
                    if (row.takeSource)
                        row.takeSource.recordMusicPublished(row.hasContext ? row.attachment.context : ({}),
                                                            row.attachment.url || "", ids)
                }
            }
        }
    }
    Component {
        id: video
        Item {
            implicitHeight: player.implicitHeight
            ChatVideoPlayer {
                id: player
                objectName: "turn_video_player"
                attachment: row.attachment
            }
        }
    }
    Component {
        id: localVideo
        Item {
            implicitHeight: localCard.implicitHeight
            LocalVideoCardView {
                id: localCard
                attachment: row.attachment
            }
        }
    }
    Component {
        id: delivered
        Item {
            implicitHeight: deliveredCard.implicitHeight
            AgentDeliveredVideo {
                id: deliveredCard
                attachment: row.attachment
            }
        }
    }
    Component {
        id: expired
        Rectangle {
            objectName: "turn_media_expired"
            width: Math.min(360, row.width)
            implicitHeight: expiredText.implicitHeight + 24
            radius: 12
            color: TurnInks.faded(AppThemeService.textPrimary, 0.04)
            border.color: TurnInks.border
            Text {
                id: expiredText
                x: 12
                y: 12
                width: parent.width - 24
                text: row.expiredHeading
                wrapMode: Text.Wrap
                color: AppThemeService.textSecondary
            }
        }
    }
    Component {
        id: generic
        Rectangle {
            objectName: "turn_media_generic"
            width: row.width
            implicitHeight: 56
            radius: 12
            color: AppThemeService.cardColor
            border.color: AppThemeService.cardBorderColor
            Row {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                MaterialIcon { name: "attach_file_rounded"; size: 20; color: AppThemeService.accentColor; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "turn_media_generic_title"
                    anchors.verticalCenter: parent.verticalCenter
                    width: row.width - 100
                    elide: Text.ElideRight
                    text: row.attachment.title ? row.attachment.title : "Generated Media"
                    color: AppThemeService.textPrimary
                }
            }
            Rectangle {
                objectName: "turn_media_download"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                radius: 8
                color: Qt.rgba(0, 0, 0, 0.6)
                MaterialIcon { anchors.centerIn: parent; name: "download_rounded"; size: 18; color: "white" }
                TapHandler { onTapped: row.download() }
            }
        }
    }
}
