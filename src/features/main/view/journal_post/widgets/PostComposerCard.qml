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

    component CircleAction: Rectangle {
        id: circle
        property string icon
        property string tip
        property color ink
        property var action: null
        property real iconOpacity: 1
        width: 36; height: 36; radius: 18
        color: Qt.alpha(ink, card.light ? 0.08 : 0.16)
        border.width: 1; border.color: Qt.alpha(ink, 0.35)
        ZqGlyph { anchors.centerIn: parent; name: circle.icon; size: 18; color: circle.ink; opacity: circle.iconOpacity }
        ZqHoverable { anchors.fill: parent; radius: 18; tooltip: circle.tip; clickable: circle.action !== null; action: circle.action }
    }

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
                icon: "auto_fix_high"; tip: "Rewrite with AI"; ink: card.accent
                iconOpacity: card.rewriting ? 0.45 : 1
                action: card.rewriting ? null : function() { card.rewriteRequested() }
            }
            CircleAction {
                objectName: "savePostDraft"
                icon: "save_outlined"; tip: "Save draft"; ink: card.greyInk
                action: function() { card.saveRequested() }
            }
            CircleAction {
                objectName: "removePost"
                visible: card.totalPosts > 1
                icon: "close_rounded"; tip: "Remove this post"; ink: card.light ? "#C0392B" : "#F87171"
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
                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: card.addMediaRequested() }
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
                        color: AppThemeService.inputBackground
                        clip: true
                        Image {
                            anchors.fill: parent
                            source: modelData.isLocal ? "file://" + modelData.imageUrl : modelData.imageUrl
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
                        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: card.openImageRequested(imageTile.index) }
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

        // Videos.
        Row {
            visible: card.draft ? card.draft.videos.length > 0 : false
            spacing: 8
            Repeater {
                model: card.draft ? card.draft.videos : []
                delegate: Rectangle {
                    id: videoTile
                    required property var modelData
                    required property int index
                    objectName: "postVideo_" + index
                    width: 100; height: 100; radius: 10
                    color: card.light ? "#E8ECF2" : "#243446"
                    clip: true
                    Image {
                        anchors.fill: parent
                        visible: modelData.thumbnailUrl !== ""
                        source: modelData.thumbnailUrl
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 34; height: 34; radius: 17
                        color: Qt.rgba(1, 1, 1, 0.85)
                        ZqGlyph { anchors.centerIn: parent; name: "play_arrow_rounded"; size: 22; color: "#243446" }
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
        MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: parent.tapped() }
    }
}
