import QtQuick
import QtQuick.Layouts
import Quarnhold

// The editor of one post of the thread: its number, rewrite, save and remove, the text with
// its counter, the media chip and the strips of its pictures and videos.
Rectangle {
    id: card
    required property var draft
    required property int postIndex
    required property int totalPosts
    property color accent: "#4A9BD9"
    property color deepAccent: "#3874A3"
    signal removeRequested()
    signal rewriteRequested()
    signal addMediaRequested()
    signal saveRequested()
    signal removeImageRequested(int imageIndex)
    signal openImageRequested(int imageIndex)
    signal removeVideoRequested(int videoIndex)

    readonly property bool light: AppThemeService.isLightMode
    readonly property bool rewriting: draft ? draft.isRegenerating : false
    readonly property color greyInk: light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)

    implicitHeight: body.implicitHeight + 32
    radius: 18
    color: AppThemeService.cardColor
    border.width: 1; border.color: AppThemeService.cardBorderColor

    // The look of a round header action: "accent", "neutral" or "danger".
    component CircleAction: Rectangle {
        id: circle
        property string icon
        property string tip
        property string tone: "neutral"
        property var action: null
        property real iconOpacity: 1
        property bool spinning: false
        readonly property color ink: tone === "accent" ? card.accent
                                   : tone === "danger" ? (card.light ? "#C0392B" : "#F87171") : card.greyInk
        width: 36; height: 36; radius: 18
        color: tone === "accent" ? Qt.alpha(card.accent, card.light ? 0.14 : 0.22)
             : card.light ? Qt.tint(AppThemeService.cardColor, Qt.rgba(0, 0, 0, 0.04)) : Qt.rgba(1, 1, 1, 0.06)
        border.width: 1
        border.color: tone === "accent" ? Qt.alpha(card.accent, card.light ? 0.42 : 0.34)
                    : tone === "danger" ? (card.light ? Qt.alpha("#C0392B", 0.28) : Qt.alpha("#F87171", 0.32))
                    : AppThemeService.cardBorderColor
        ZqGlyph { anchors.centerIn: parent; visible: !circle.spinning; name: circle.icon; size: 18; color: circle.ink; opacity: circle.iconOpacity }
        ZqSpinner {
            anchors.centerIn: parent
            visible: circle.spinning
            width: 18; height: 18
            color: card.light ? "#157347" : "#4ADE80"
        }
        ZqHoverable { anchors.fill: parent; radius: 18; tooltip: circle.tip; clickable: circle.action !== null; action: circle.action }
    }

    // "Save draft" stays inert for half a second after a tap, so a double tap saves once; the
    // save reports its own outcome.
    property bool isSaving: false
    Timer { id: savingTimer; interval: 500; onTriggered: card.isSaving = false }
    function saveDraft() {
        if (isSaving) return
        isSaving = true
        savingTimer.restart()
        saveRequested()
    }

    function openVideo(address) { playerDialog.play(address) }
    PostVideoFirstFrames { id: firstFrames }
    PostVideoPlayerDialog { id: playerDialog }

    Column {
        id: body
        x: 16; y: 16
        width: card.width - 32
        spacing: 12

        // Header.
        RowLayout {
            width: parent.width
            spacing: 8
            Rectangle {
                objectName: "postNumberPill"
                Layout.preferredHeight: 28
                Layout.preferredWidth: pillText.implicitWidth + 24
                radius: 14
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: card.deepAccent }
                    GradientStop { position: 1; color: Qt.darker(card.deepAccent, 1.28) }
                }
                Text {
                    id: pillText
                    anchors.centerIn: parent
                    text: "Post " + (card.postIndex + 1)
                    font.family: "Poppins"; font.pixelSize: 13; font.weight: Font.Bold
                    color: "white"
                }
            }
            Item { Layout.fillWidth: true }
            CircleAction {
                objectName: "rewritePost"
                icon: "auto_fix_high"; tip: "Rewrite with AI"; tone: "accent"
                iconOpacity: card.rewriting ? 0.45 : 1
                action: card.rewriting ? null : function() { card.rewriteRequested() }
            }
            CircleAction {
                objectName: "savePostDraft"
                icon: "save_outlined"; tip: "Save draft"
                spinning: card.isSaving
                action: card.isSaving ? null : function() { card.saveDraft() }
            }
            CircleAction {
                objectName: "removePost"
                visible: card.totalPosts > 1
                icon: "close_rounded"; tip: "Remove this post"; tone: "danger"
                action: function() { card.removeRequested() }
            }
        }

        // Text.
        Item {
            width: parent.width
            height: field.height
            AppTextArea {
                id: field
                objectName: "post_text_" + card.postIndex
                width: parent.width
                height: Math.max(implicitHeight, 6 * 22 + 20)
                text: card.draft ? card.draft.text : ""
                placeholderText: card.rewriting ? "Generating post text..." : "Write your social post..."
                verticalAlignment: TextEdit.AlignTop
                onTextChanged: if (card.draft && card.draft.text !== text) card.draft.text = text
                // The newest post's box takes the keyboard: what is typed on opening the creator,
                // or after adding a post, lands in it.
                Component.onCompleted: if (card.postIndex === card.totalPosts - 1) field.forceActiveFocus()
                // A rewrite replaces the post's text from C++.
                Connections {
                    target: card.draft
                    function onTextChanged() { if (field.text !== card.draft.text) field.text = card.draft.text }
                }
            }
            Rectangle {
                objectName: "rewritingLayer"
                anchors.fill: field
                visible: card.rewriting
                radius: 12
                color: card.light ? Qt.rgba(1, 1, 1, 0.25) : Qt.rgba(0, 0, 0, 0.25)
                Rectangle {
                    anchors.centerIn: parent
                    width: writingRow.implicitWidth + 24; height: 32; radius: 16
                    color: AppThemeService.cardColorElevated
                    Row {
                        id: writingRow
                        anchors.centerIn: parent
                        spacing: 8
                        ZqSpinner { anchors.verticalCenter: parent.verticalCenter; width: 16; height: 16; color: card.accent }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Writing your post…"
                            font.family: "Poppins"; font.pixelSize: 12
                            color: card.accent
                        }
                    }
                }
            }
        }

        // Media chip and counter.
        RowLayout {
            width: parent.width
            Rectangle {
                id: chip
                objectName: "mediaChip"
                readonly property int count: card.draft ? card.draft.mediaCount : 0
                Layout.preferredHeight: 34
                Layout.preferredWidth: chipRow.implicitWidth + 20
                radius: 17
                color: count > 0 ? Qt.alpha("#81C784", 0.15) : AppThemeService.cardColor
                border.width: 1
                border.color: count > 0 ? Qt.alpha("#81C784", 0.4) : AppThemeService.dividerColor
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    ZqGlyph { anchors.verticalCenter: parent.verticalCenter; name: "add_photo_alternate_outlined"; size: 18; color: chip.count > 0 ? "#81C784" : card.greyInk }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: chip.count > 0
                        text: chip.count
                        font.family: "Poppins"; font.pixelSize: 13; font.weight: Font.DemiBold
                        color: "#81C784"
                    }
                }
                ZqPressArea { name: "Add media"; anchors.fill: parent; onClicked: card.addMediaRequested() }
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "postCounter"
                readonly property bool warns: PostComposerRules.counterWarns(field.text)
                text: PostComposerRules.counterText(field.text)
                font.family: "Poppins"; font.pixelSize: 12; font.bold: warns
                color: warns ? (card.light ? "#9A6700" : "#E0A93C") : (card.light ? "#78787F" : "#9B9B9B")
            }
        }

        // Pictures.
        Column {
            visible: card.draft && (card.draft.images.length > 0 || card.draft.isGeneratingImage)
            width: parent.width
            spacing: 8
            Row {
                spacing: 6
                ZqGlyph { anchors.verticalCenter: parent.verticalCenter; name: "photo_library_outlined"; size: 16; color: card.greyInk }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.draft ? PostComposerRules.imageCaption(card.draft.images.length, card.draft.isGeneratingImage) : ""
                    font.family: "Poppins"; font.pixelSize: 12
                    color: AppThemeService.textSecondary
                }
            }
            Row {
                spacing: 8
                Repeater {
                    model: card.draft ? card.draft.images : []
                    delegate: Rectangle {
                        id: imageTile
                        required property var modelData
                        required property int index
                        objectName: "postImage_" + index
                        width: 100; height: 100; radius: 10
                        color: AppThemeService.cardColor
                        clip: true
                        // While the picture loads, or when it cannot, the placeholder shows.
                        ZqGlyph {
                            objectName: "postImagePlaceholder"
                            anchors.centerIn: parent
                            visible: picture.status !== Image.Ready
                            name: "image_outlined"; size: 28
                            color: AppThemeService.dividerColor
                        }
                        Image {
                            id: picture
                            objectName: "postImagePicture"
                            anchors.fill: parent
                            source: PostComposerRules.pictureSource(modelData.imageUrl, modelData.isLocal)
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }
                        Rectangle {
                            visible: modelData.tag !== "none"
                            anchors { left: parent.left; bottom: parent.bottom; margins: 6 }
                            width: tagText.implicitWidth + 12; height: 20; radius: 10
                            color: modelData.tagColor
                            Text { id: tagText; anchors.centerIn: parent; text: modelData.tagLabel; font.pixelSize: 10; font.bold: true; color: "white" }
                        }
                        ZqPressArea { name: "Open the picture"; anchors.fill: parent; onClicked: card.openImageRequested(imageTile.index)
                            // Inside the area: what lies outside it is clipped.
                            ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
                        }
                        RemoveBadge { objectName: "removePostImage"; onTapped: card.removeImageRequested(imageTile.index) }
                    }
                }
                Rectangle {
                    visible: card.draft ? card.draft.isGeneratingImage : false
                    width: 100; height: 100; radius: 10
                    color: AppThemeService.cardColor
                    border.width: 1; border.color: AppThemeService.dividerColor
                    ZqSpinner { anchors.centerIn: parent; width: 22; height: 22; color: card.accent }
                }
            }
        }

        // Videos: the thumbnail, else the video's first frame, and a play disc that opens it.
        Row {
            visible: card.draft ? card.draft.videos.length > 0 : false
            spacing: 8
            Repeater {
                model: card.draft ? card.draft.videos : []
                delegate: Rectangle {
                    id: videoTile
                    required property var modelData
                    required property int index
                    readonly property string kind: PostComposerRules.videoThumbnailKind(modelData.thumbnailUrl || "")
                    readonly property bool usesFirstFrame: kind === "frame" || thumbnail.status === Image.Error
                    objectName: "postVideo_" + index
                    width: 100; height: 100; radius: 10
                    color: AppThemeService.cardColor
                    border.width: 1; border.color: AppThemeService.dividerColor
                    clip: true
                    Image {
                        id: thumbnail
                        objectName: "postVideoThumbnail"
                        anchors.fill: parent
                        visible: !videoTile.usesFirstFrame
                        source: videoTile.kind === "frame" ? "" : PostComposerRules.pictureSource(videoTile.modelData.thumbnailUrl, videoTile.kind === "file")
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                    Item {
                        id: firstFrame
                        anchors.fill: parent
                        visible: videoTile.usesFirstFrame
                        readonly property string videoId: videoTile.modelData.id
                        readonly property string frameState: { firstFrames.revision; return firstFrames.stateOf(videoId) }
                        function ask() { if (videoTile.usesFirstFrame) firstFrames.request(videoId, videoTile.modelData.url || "") }
                        Component.onCompleted: ask()
                        Connections { target: videoTile; function onUsesFirstFrameChanged() { firstFrame.ask() } }
                        Image {
                            objectName: "postVideoFirstFrame"
                            anchors.fill: parent
                            source: firstFrame.frameState === "ready" ? firstFrames.pictureOf(firstFrame.videoId) : ""
                            fillMode: Image.PreserveAspectCrop
                        }
                        ZqSpinner {
                            objectName: "postVideoFrameLoader"
                            anchors.centerIn: parent
                            visible: firstFrame.frameState === "pending"
                            width: 18; height: 18
                            color: card.accent
                        }
                    }
                    Rectangle {
                        objectName: "playPostVideo"
                        anchors.centerIn: parent
                        width: 36; height: 36; radius: 18
                        color: card.light ? Qt.rgba(1, 1, 1, 0.9) : Qt.rgba(0, 0, 0, 0.45)
                        ZqGlyph { anchors.centerIn: parent; name: "play_arrow_rounded"; size: 22; color: card.light ? "#243446" : "white" }
                        ZqPressArea { name: "Play the video"; anchors.fill: parent; onClicked: card.openVideo(videoTile.modelData.url) }
                    }
                    RemoveBadge { objectName: "removePostVideo"; onTapped: card.removeVideoRequested(videoTile.index) }
                }
            }
        }
    }

    // The small round cross in the corner of a picture or video.
    component RemoveBadge: Rectangle {
        signal tapped()
        anchors { right: parent.right; top: parent.top; margins: 5 }
        width: 22; height: 22; radius: 11
        color: Qt.rgba(0, 0, 0, 0.6)
        ZqGlyph { anchors.centerIn: parent; name: "close"; size: 14; color: "white" }
        ZqPressArea { name: "Remove"; anchors.fill: parent; onClicked: parent.tapped() }
    }
}
