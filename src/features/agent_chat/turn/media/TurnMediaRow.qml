import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quarnhold

// One finished piece of media in a turn, drawn by the card its kind calls for: the image
// card with takes, a plain picture, the song card, the video player, a video rendered on a
// computer, a plain attachment, or a generic row with a download button.
Item {
    id: row
    objectName: "turn_media_" + card
    required property string card
    required property var attachment
    // The picture's address for a plain image; the heading of expired media.
    property string source: ""
    property string expiredHeading: ""
    // The row's other view data: the expired explanation, the carousel's slides and header,
    // the delivered video's project and cost, and whether a local picture is on this computer.
    property var info: ({})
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
            case "localImage": return row.info.onThisComputer ? plainImage : localNote
            case "carousel": return carousel
            case "music": return song
            case "videoPlayer": return video
            case "localVideo": return localVideo
            case "deliveredVideo": return delivered
            case "expired": return expired
            case "attachment": return attachmentBubble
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
                width: Math.min(280, row.width)
                height: shown.status === Image.Ready ? Math.min(width * shown.implicitHeight / Math.max(1, shown.implicitWidth), 200) : 150
                radius: 12
                clip: true
                color: AppThemeService.sheetBackground
                border.width: 1
                border.color: Qt.rgba(0x6C / 255, 0x56 / 255, 0xC4 / 255, 0.3)
                Image {
                    id: shown
                    anchors.fill: parent
                    source: row.source
                    sourceSize.width: 560
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    running: shown.status === Image.Loading
                    visible: running
                }
                Column {
                    objectName: "turn_image_failed"
                    anchors.centerIn: parent
                    visible: shown.status === Image.Error
                    spacing: 6
                    MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "broken_image_outlined"; size: 32; color: AppThemeService.textSecondary }
                    Text { text: "Failed to load image"; font.pixelSize: 12; color: AppThemeService.textSecondary }
                }
                Rectangle {
                    visible: shown.status === Image.Ready && titleText.text !== ""
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: titleText.implicitHeight + 16
                    gradient: Gradient {
                        GradientStop { position: 0; color: "transparent" }
                        GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.8) }
                    }
                    Text {
                        id: titleText
                        x: 10
                        width: parent.width - 20
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 8
                        text: (row.attachment && row.attachment.title) || ""
                        color: "white"
                        font.pixelSize: 12
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                    }
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 8
                    width: 24
                    height: 24
                    radius: 6
                    color: Qt.rgba(0, 0, 0, 0.55)
                    MaterialIcon { anchors.centerIn: parent; name: "open_in_full_rounded"; size: 14; color: "white" }
                }
                ZqPressArea {
                    anchors.fill: parent
                    name: "View full size"
                    onClicked: plainViewer.show({ url: row.source, title: (row.attachment && row.attachment.title) || "",
                                                 downloadTitle: row.info.downloadTitle || "" })
                    // Inside the area: what lies outside it is clipped.
                    ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
                }
                ImageViewerPopup { id: plainViewer }
            }
        }
    }
    Component {
        id: localNote
        // The loader sizes its item to the row; the note stays at most 280 wide inside it.
        Item {
            implicitHeight: note.implicitHeight
        Rectangle {
            id: note
            objectName: "turn_image_local_note"
            width: Math.min(280, row.width)
            implicitHeight: noteColumn.implicitHeight + 24
            radius: 12
            color: AppThemeService.cardColor
            border.color: AppThemeService.cardBorderColor
            MaterialIcon { id: desk; x: 12; y: 12; name: "desktop_windows_outlined"; size: 20; color: AppThemeService.textSecondary }
            Column {
                id: noteColumn
                x: desk.x + desk.width + 10
                y: 12
                width: parent.width - x - 12
                spacing: 2
                Text {
                    width: parent.width
                    text: row.info.noteTitle || "Saved on your desktop"
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    color: AppThemeService.textPrimary
                }
                Text {
                    width: parent.width
                    text: "Open Quarnhold on that computer to view"
                    font.pixelSize: 10
                    wrapMode: Text.Wrap
                    color: AppThemeService.textSecondary
                }
            }
        }
        }
    }

    Component {
        id: carousel
        Column {
            objectName: "turn_carousel"
            width: row.width
            spacing: 8
            Row {
                spacing: 6
                MaterialIcon { name: "view_carousel_outlined"; size: 18; color: "#6C56C4"; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "turn_carousel_header"
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.info.carouselHeader || ""
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: AppThemeService.textPrimary
                }
            }
            ListView {
                id: tiles
                width: parent.width
                height: 220
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                model: row.info.slides || []
                delegate: Rectangle {
                    id: tile
                    required property int index
                    required property string modelData
                    objectName: "turn_carousel_tile_" + index
                    width: 176
                    height: 220
                    radius: 12
                    clip: true
                    color: AppThemeService.sheetBackground
                    Image {
                        id: slide
                        objectName: "turn_carousel_slide"
                        anchors.fill: parent
                        source: tile.modelData
                        sourceSize.width: MediaSizing.decodeWidthFor(Screen.devicePixelRatio, 176)
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                    BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; running: slide.status === Image.Loading; visible: running }
                    MaterialIcon { anchors.centerIn: parent; visible: slide.status === Image.Error; name: "broken_image_outlined"; size: 28; color: AppThemeService.textSecondary }
                    Rectangle {
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 8
                        width: badge.implicitWidth + 12
                        height: badge.implicitHeight + 6
                        radius: height / 2
                        color: Qt.rgba(0, 0, 0, 0.55)
                        Text {
                            id: badge
                            objectName: "turn_carousel_badge"
                            anchors.centerIn: parent
                            text: (tile.index + 1) + " / " + tiles.count
                            color: "white"
                            font.pixelSize: 11
                            font.weight: Font.Bold
                        }
                    }
                    ZqPressArea { anchors.fill: parent; name: "View the slide"; onClicked: slideViewer.show({ url: tile.modelData, title: "" })
                        // Inside the area: what lies outside it is clipped.
                        ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
                    }
                }
            }
            ImageViewerPopup { id: slideViewer }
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
                takeSource: row.takeSource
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
                projectId: row.info.projectId || ""
                costCredits: row.info.costCredits
            }
        }
    }
    Component {
        id: expired
        Rectangle {
            objectName: "turn_media_expired"
            width: row.width
            implicitHeight: expiredColumn.implicitHeight + 24
            radius: 12
            color: TurnInks.faded(AppThemeService.textPrimary, 0.04)
            border.color: TurnInks.border
            MaterialIcon { id: clock; x: 14; y: 12; name: "schedule_rounded"; size: 18; color: AppThemeService.textSecondary }
            Column {
                id: expiredColumn
                x: clock.x + clock.width + 10
                y: 12
                width: parent.width - x - 14
                spacing: 2
                Text {
                    id: expiredText
                    width: parent.width
                    text: row.expiredHeading
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: AppThemeService.textPrimary
                }
                Text {
                    objectName: "turn_media_expired_explanation"
                    width: parent.width
                    text: row.info.expiredExplanation || ""
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: AppThemeService.textSecondary
                }
            }
        }
    }
    Component {
        id: attachmentBubble
        Rectangle {
            objectName: "turn_media_attachment"
            width: row.width
            implicitHeight: 48
            radius: 12
            color: AppThemeService.sheetBackground
            border.width: 1
            border.color: TurnInks.faded("#6C56C4", 0.3)
            Row {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                MaterialIcon { name: "attach_file_rounded"; size: 20; color: "#6C56C4"; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "turn_media_attachment_title"
                    anchors.verticalCenter: parent.verticalCenter
                    width: row.width - 54
                    elide: Text.ElideRight
                    text: row.attachment.title ? row.attachment.title : "Attachment"
                    color: AppThemeService.textPrimary
                }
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
                ZqPressArea { anchors.fill: parent; name: "Download " + ((row.attachment && row.attachment.title) || "this file"); onClicked: row.download() }
            }
        }
    }
}
