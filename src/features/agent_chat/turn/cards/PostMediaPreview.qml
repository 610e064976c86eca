import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtMultimedia
import Quarnhold

// The media of the post under review (picture, song, playable video or carousel strip, or the
// stand-in while it is being made) and the row under it: edit, download, copy the caption.
// Which preview and which buttons is the controller's; this only draws them.
Column {
    id: media
    required property SocialPostSheetController sheet
    property bool showMedia: true
    readonly property bool light: AppThemeService.isLightMode
    readonly property color accent: AppThemeService.accentColor
    readonly property color muted: light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    readonly property real maxHeight: (Window.height > 0 ? Window.height : 900) * 0.45
    readonly property string kind: sheet.previewKind
    spacing: 8

    function openViewer(urls, reviewId, index) {
        if (urls.length === 0) return
        viewerPopup.urls = urls
        viewerPopup.reviewId = reviewId
        viewerPopup.index = index
        viewerPopup.open()
    }

    Item {
        objectName: "review_media"
        visible: media.showMedia && media.sheet.showPreview
        width: parent.width
        height: visible ? Math.min(chosen.implicitHeight, media.maxHeight) + 4 : 0
        Rectangle {
            id: frame
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width
            height: parent.height - 4
            radius: 12
            clip: true
            color: "transparent"
            Loader {
                id: chosen
                width: parent.width
                sourceComponent: media.kind === "carousel" ? carousel
                               : media.kind === "video" ? video
                               : media.kind === "music" ? song
                               : media.kind === "image" ? picture
                               : media.kind === "videoThumb" ? videoThumb : placeholder
            }
        }
    }

    // The action row: always under the preview, empty when nothing applies.
    Flow {
        objectName: "review_text_buttons"
        width: parent.width
        spacing: 4
        visible: editButton.visible || downloadButton.visible || copyButton.visible
        ZqCardButton {
            id: editButton
            objectName: "review_edit"
            visible: media.sheet.editLabel !== ""
            quiet: true
            icon: "edit"
            label: media.sheet.editLabel
            tapAction: () => media.sheet.edit()
        }
        ZqCardButton {
            id: downloadButton
            objectName: "review_download"
            visible: media.sheet.canDownload
            quiet: true
            icon: "download"
            label: "Download"
            tapAction: () => media.sheet.download()
        }
        ZqCardButton {
            id: copyButton
            objectName: "review_copy"
            visible: media.sheet.canCopy
            quiet: true
            icon: "content_copy"
            label: "Copy text"
            tapAction: () => media.sheet.copyText()
        }
    }

    Component {
        id: placeholder
        AgentMediaPlaceholder {
            objectName: "review_media_placeholder"
            label: media.sheet.placeholderLabel
            busy: media.sheet.mediaGenerating
            aspect: 16 / 9
            maxHeight: media.maxHeight
        }
    }

    // Stands in for an unusable picture: the same placeholder as the post's own kind.
    Component {
        id: imagePlaceholder
        AgentMediaPlaceholder {
            label: "Painting your image…"
            busy: media.sheet.mediaGenerating
            maxHeight: media.maxHeight
        }
    }

    Component {
        id: loadingBox
        Rectangle {
            implicitHeight: 200
            color: AppThemeService.cardColor
            ZqSpinner { anchors.centerIn: parent; color: media.accent; width: 20; height: 20 }
        }
    }

    Component {
        id: picture
        Item {
            id: pic
            objectName: "review_picture"
            readonly property string url: media.sheet.pictureUrl
            implicitHeight: url === "" ? stand.implicitHeight
                          : image.status === Image.Ready ? Math.min(media.maxHeight, width * image.implicitHeight / Math.max(1, image.implicitWidth))
                          : image.status === Image.Error ? failed.implicitHeight : 200
            Loader { id: stand; active: pic.url === ""; width: parent.width; sourceComponent: imagePlaceholder }
            Image {
                id: image
                visible: pic.url !== "" && status === Image.Ready
                anchors.fill: parent
                source: pic.url
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                ZqPressArea {
                    anchors.fill: parent
                    name: "View the picture"
                    onClicked: media.openViewer(media.sheet.viewerUrls, media.sheet.viewerReviewId, 0)
                }
            }
            Loader {
                active: pic.url !== "" && image.status === Image.Loading
                anchors.fill: parent
                sourceComponent: loadingBox
            }
            Column {
                id: failed
                objectName: "review_picture_failed"
                visible: pic.url !== "" && image.status === Image.Error
                anchors.centerIn: parent
                spacing: 6
                MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "broken_image_outlined"; size: 28; color: media.muted }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Couldn't load the picture"; color: media.muted; font.pixelSize: 13 }
                ZqCardButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    quiet: true
                    label: "Try again"
                    // A fresh fetch: the cached copy is skipped and the address set anew.
                    tapAction: () => { image.cache = false; image.source = ""; image.source = pic.url }
                }
            }
        }
    }

    Component {
        id: song
        AgentMusicCard {
            objectName: "review_song"
            compact: true
            attachment: ({ url: media.sheet.pictureUrl, type: "audio", title: media.sheet.musicTitle,
                           cover_url: media.sheet.thumbnailInUse })
        }
    }

    Component {
        id: video
        Item {
            id: clip
            objectName: "review_video"
            readonly property bool ready: player.mediaStatus === MediaPlayer.LoadedMedia
                                          || player.mediaStatus === MediaPlayer.BufferedMedia
                                          || player.mediaStatus === MediaPlayer.BufferingMedia
                                          || player.mediaStatus === MediaPlayer.EndOfMedia
            readonly property real aspect: {
                const r = output.sourceRect
                const a = r.height > 0 ? r.width / r.height : 16 / 9
                return Math.max(0.5, Math.min(2.0, a))
            }
            implicitHeight: ready ? Math.min(media.maxHeight, width / aspect) : 200
            MediaPlayer {
                id: player
                source: media.sheet.videoSource
                videoOutput: output
                audioOutput: AudioOutput {}
            }
            VideoOutput {
                id: output
                visible: clip.ready
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectFit
            }
            Rectangle {
                visible: clip.ready && player.playbackState !== MediaPlayer.PlayingState
                anchors.centerIn: parent
                width: 48
                height: 48
                radius: 24
                color: Qt.rgba(0, 0, 0, 0.54)
                MaterialIcon { anchors.centerIn: parent; name: "play_arrow_rounded"; size: 30; color: "white" }
            }
            ZqPressArea {
                anchors.fill: parent
                name: "Play or pause"
                enabled: clip.ready
                onClicked: player.playbackState === MediaPlayer.PlayingState ? player.pause() : player.play()
            }
            Rectangle {
                objectName: "review_video_loading"
                visible: !clip.ready
                anchors.fill: parent
                color: AppThemeService.cardColor
                Column {
                    anchors.centerIn: parent
                    spacing: 8
                    MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "videocam_rounded"; size: 28; color: media.accent }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Loading video…"; color: media.muted; font.pixelSize: 13 }
                    ZqSpinner { anchors.horizontalCenter: parent.horizontalCenter; color: media.accent; width: 16; height: 16 }
                }
            }
        }
    }

    Component {
        id: videoThumb
        Item {
            id: thumb
            objectName: "review_video_thumb"
            readonly property string url: media.sheet.pictureUrl
            implicitHeight: url === "" ? stand.implicitHeight : 220
            Loader {
                id: stand
                active: thumb.url === ""
                width: parent.width
                sourceComponent: placeholder
            }
            Rectangle {
                visible: thumb.url !== ""
                anchors.fill: parent
                color: AppThemeService.cardColorElevated
                Image {
                    anchors.fill: parent
                    source: thumb.url
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.28) }
                Rectangle {
                    anchors.centerIn: parent
                    width: 62
                    height: 62
                    radius: 31
                    color: Qt.rgba(0, 0, 0, 0.45)
                    MaterialIcon { anchors.centerIn: parent; name: "play_arrow_rounded"; size: 36; color: "white" }
                }
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 10
                    height: note.implicitHeight + 12
                    radius: 8
                    color: Qt.rgba(0, 0, 0, 0.54)
                    Text {
                        id: note
                        anchors.centerIn: parent
                        width: parent.width - 16
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: "Video file still syncing. Showing latest thumbnail."
                        color: "white"
                        font.pixelSize: 12
                    }
                }
            }
        }
    }

    Component {
        id: carousel
        Column {
            objectName: "review_carousel"
            spacing: 8
            readonly property var slides: media.sheet.slides
            Loader {
                active: parent.slides.length === 0
                width: parent.width
                sourceComponent: imagePlaceholder
            }
            Row {
                visible: parent.slides.length > 0
                spacing: 6
                MaterialIcon { name: "view_carousel_outlined"; size: 18; color: media.muted; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "review_carousel_header"
                    text: media.sheet.slidesHeader
                    color: media.muted
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            ListView {
                visible: parent.slides.length > 0
                width: parent.width
                height: 200
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                model: parent.slides
                delegate: Rectangle {
                    id: slide
                    required property int index
                    required property string modelData
                    objectName: "review_slide_" + index
                    width: 200
                    height: 200
                    radius: 12
                    clip: true
                    color: AppThemeService.cardColor
                    border.width: 1
                    border.color: AppThemeService.cardBorderColor
                    Image {
                        id: slideImage
                        anchors.fill: parent
                        anchors.margins: 1
                        source: slide.modelData
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                    ZqSpinner { visible: slideImage.status === Image.Loading; anchors.centerIn: parent; color: media.accent }
                    MaterialIcon {
                        visible: slideImage.status === Image.Error
                        anchors.centerIn: parent
                        name: "broken_image_outlined"
                        size: 26
                        color: media.muted
                    }
                    Rectangle {
                        objectName: "review_slide_regenerating"
                        visible: media.sheet.regenSlot === slide.index
                        anchors.fill: parent
                        color: Qt.rgba(0, 0, 0, 0.55)
                        Column {
                            anchors.centerIn: parent
                            spacing: 6
                            ZqSpinner { anchors.horizontalCenter: parent.horizontalCenter; color: "white" }
                            Text { text: "Regenerating…"; color: "white"; font.pixelSize: 12 }
                        }
                    }
                    ZqPressArea {
                        anchors.fill: parent
                        name: "View slide " + (slide.index + 1)
                        enabled: media.sheet.regenSlot !== slide.index
                        onClicked: media.openViewer(media.sheet.slides, media.sheet.reviewId, slide.index)
                        // Inside the area: what lies outside it is clipped.
                        ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
                    }
                }
            }
        }
    }

    // The full-screen viewer over the whole window.
    Popup {
        id: viewerPopup
        PopupNode { popup: viewerPopup; name: "Preview" }
        focus: true
        property var urls: []
        property string reviewId: ""
        property int index: 0
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        modal: true
        padding: 0
        background: null
        contentItem: Loader {
            active: viewerPopup.visible
            sourceComponent: CarouselFullscreenViewer {
                objectName: "review_viewer"
                urls: viewerPopup.urls
                reviewId: viewerPopup.reviewId
                initialIndex: viewerPopup.index
                onClosed: viewerPopup.close()
            }
        }
    }
}
