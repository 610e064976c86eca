import QtQuick
import QtQuick.Layouts
import Quarnhold

// "Post Creator": a thread of posts, each in its composer card, published together.
Item {
    id: screen

    // The top strip of a bottom sheet: dragging it down moves the sheet with the pointer, and
    // letting go past a quarter of its height closes it (what it holds is kept as it is).
    component SheetDrag: MouseArea {
        // A drag surface, not a control.
        Accessible.ignored: true
        required property Item panel
        property real startY: 0
        property real offset: 0
        signal dismissed()
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 28
        z: 1
        cursorShape: Qt.SizeVerCursor
        onPressed: (mouse) => { startY = mapToItem(null, 0, mouse.y).y; offset = 0 }
        onPositionChanged: (mouse) => { offset = Math.max(0, mapToItem(null, 0, mouse.y).y - startY) }
        onReleased: { const gone = offset > panel.height * 0.25; offset = 0; if (gone) dismissed() }
        onCanceled: offset = 0
    }
    objectName: "journalPostCreatorScreen"
    // Named in the title bar after the destination.
    readonly property string breadcrumb: "Post Creator"
    // Posts are the feed's, wherever the creator was opened from.
    readonly property string breadcrumbParent: "feed"

    readonly property bool light: AppThemeService.isLightMode
    readonly property color accent: PostComposerRules.themeAccent(AppThemeService.colorTheme)
    readonly property color publishFill: PostComposerRules.publishColor(AppThemeService.colorTheme)

    JournalPostCreatorController {
        id: creator
        objectName: "journalPostCreatorController"
    }
    Component.onCompleted: creator.start()
    Component.onDestruction: creator.close()

    // No drifting lights: a turning crescent at the top read as a spinner while nothing ran.
    ThemedBackground { lights: false }

    // App bar row.
    Item {
        id: appBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 60
        Row {
            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
            spacing: 8
            ZqIconButton {
                objectName: "postCreatorBack"
                anchors.verticalCenter: parent.verticalCenter
                icon: "arrow_back_rounded"
                accessibleName: "Back"
                color: screen.light ? "#1A1A2E" : "white"
                action: function() { creator.close(); Navigation.back() }
            }
            GlassIconButton {
                objectName: "postHistoryButton"
                icon: "history_rounded"; tooltip: "Post History"
                action: function() { historySheet.history = creator.openHistory() }
            }
        }
        Text {
            anchors.centerIn: parent
            text: "Post Creator"
            font.family: "Poppins"; font.pixelSize: 20; font.weight: Font.DemiBold
            color: AppThemeService.textPrimary
        }
        Row {
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            spacing: 10
            GlassIconButton {
                objectName: "newPostListButton"
                icon: "add_rounded"; tooltip: "New Post List"; primary: true
                action: function() { creator.createNewPostList() }
            }
            Rectangle {
                objectName: "postCreatorAvatar"
                width: 36; height: 36; radius: 18
                color: Qt.alpha(screen.accent, 0.3)
                border.width: 2; border.color: Qt.alpha(screen.accent, 0.5)
                clip: true
                Image {
                    id: avatarPicture
                    anchors { fill: parent; margins: 2 }
                    visible: creator.avatarImageUrl !== "" && status === Image.Ready
                    source: creator.avatarImageUrl
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                ZqGlyph { anchors.centerIn: parent; visible: !avatarPicture.visible; name: "person_rounded"; size: 20; color: "white" }
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "postThread"
        anchors { left: parent.left; right: parent.right; top: appBar.bottom; bottom: bottomBar.top }
        contentHeight: thread.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: thread
            x: Math.max(16, (scroller.width - width) / 2); y: 8
            width: Math.min(scroller.width - 32, 680)
            spacing: 14

            // Empty state.
            Column {
                objectName: "postCreatorEmpty"
                visible: creator.postCount === 0
                width: parent.width
                topPadding: 120
                spacing: 8
                ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "post_add"; size: 48; color: AppThemeService.mutedIconColor }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "No posts yet"
                    font.family: "Poppins"; font.pixelSize: 16; font.weight: Font.DemiBold
                    color: AppThemeService.textPrimary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Tap + to add a new post"
                    horizontalAlignment: Text.AlignHCenter
                    font.family: "Poppins"; font.pixelSize: 13
                    color: AppThemeService.textSecondary
                }
            }

            Repeater {
                model: creator.posts
                delegate: PostComposerCard {
                    required property var post
                    required property string postKey
                    required property int index
                    objectName: "post_" + index
                    width: thread.width
                    draft: post
                    postIndex: index
                    totalPosts: creator.postCount
                    accent: screen.accent
                    deepAccent: screen.publishFill
                    onRemoveRequested: creator.removePost(index)
                    onRewriteRequested: creator.regeneratePostText(index)
                    onSaveRequested: creator.saveAllPosts()
                    onAddMediaRequested: mediaSheet.openFor(index)
                    onRemoveImageRequested: (imageIndex) => creator.removeImage(index, imageIndex)
                    onOpenImageRequested: (imageIndex) => imageSheet.openFor(index, imageIndex)
                    onRemoveVideoRequested: (videoIndex) => creator.removeVideo(index, videoIndex)
                }
            }

            // "Add Post (Thread)".
            Rectangle {
                objectName: "addPostButton"
                visible: creator.postCount > 0
                width: parent.width; height: 48; radius: 14
                color: Qt.alpha(screen.accent, screen.light ? 0.08 : 0.14)
                border.width: 1.5; border.color: Qt.alpha(screen.accent, 0.3)
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    ZqGlyph { anchors.verticalCenter: parent.verticalCenter; name: "add_circle_outline"; size: 20; color: screen.accent }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Add Post (Thread)"
                        font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.DemiBold
                        color: screen.accent
                    }
                }
                ZqPressArea { name: "Add Post (Thread)"; anchors.fill: parent; onClicked: creator.addNewPost() }
            }
            Item { width: 1; height: 100 }
        }
    }

    // Bottom bar.
    Rectangle {
        id: bottomBar
        objectName: "postCreatorBottomBar"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 76
        color: Qt.alpha(AppThemeService.scaffoldBackground, 0.95)
        Rectangle {
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 1
            color: AppThemeService.dividerColor
        }

        component BarTile: Rectangle {
            id: tile
            property string icon
            property string tip
            property bool danger: false
            signal tapped()
            readonly property color ink: danger ? (screen.light ? "#C0392B" : "#F87171")
                                                : (screen.light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7))
            width: 52; height: 48; radius: 12
            color: AppThemeService.cardColor
            border.width: 1
            border.color: danger ? Qt.alpha(ink, 0.35) : AppThemeService.cardBorderColor
            ZqGlyph { anchors.centerIn: parent; name: tile.icon; size: 22; color: tile.ink }
            ZqHoverable { anchors.fill: parent; radius: 12; tooltip: tile.tip; action: function() { tile.tapped() } }
        }

        RowLayout {
            anchors { fill: parent; leftMargin: 16; rightMargin: 16; topMargin: 14; bottomMargin: 14 }
            spacing: 10
            BarTile { objectName: "copyAllPosts"; icon: "content_copy"; tip: "Copy all posts"; onTapped: creator.copyAll() }
            BarTile { objectName: "clearAllPosts"; icon: "delete_sweep"; tip: "Clear all posts"; danger: true; onTapped: clearConfirm.visible = true }
            Rectangle {
                id: publishButton
                objectName: "creatorPublishButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                radius: 14
                color: screen.publishFill
                opacity: creator.isPublishing ? 0.75 : 1
                Behavior on opacity { NumberAnimation { duration: 150 } }
                Rectangle {
                    z: -1; x: 0; y: 4; width: parent.width; height: parent.height; radius: 14
                    color: Qt.alpha(screen.publishFill, screen.light ? 0.22 : 0.30)
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    visible: !creator.isPublishing
                    ZqGlyph { anchors.verticalCenter: parent.verticalCenter; name: "send_rounded"; size: 18; color: "white" }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Publish"
                        font.family: "Poppins"; font.pixelSize: 15; font.weight: Font.Bold
                        color: "white"
                    }
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 10
                    visible: creator.isPublishing
                    ZqSpinner { anchors.verticalCenter: parent.verticalCenter; width: 20; height: 20; color: "white" }
                    Text {
                        objectName: "creatorPublishingLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Publishing…"
                        font.family: "Poppins"; font.pixelSize: 15; font.weight: Font.Bold
                        color: "white"
                    }
                }
                ZqPressArea {
                    name: "Publish"
                    anchors.fill: parent
                    enabled: !creator.isPublishing
                    onClicked: creator.publish()
                }
            }
        }
    }

    // "Clear All Posts?": over the whole screen until answered.
    Rectangle {
        id: clearConfirm
        objectName: "clearAllConfirm"
        anchors.fill: parent
        visible: false
        color: Qt.rgba(0, 0, 0, 0.45)
        // The scrim cancels the question: not a control.
        MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: clearConfirm.visible = false }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 400)
            height: confirmColumn.implicitHeight + 40
            radius: 18
            color: AppThemeService.cardColor
            border.width: 1; border.color: AppThemeService.cardBorderColor
            MouseArea { anchors.fill: parent }
            Column {
                id: confirmColumn
                x: 20; y: 20
                width: parent.width - 40
                spacing: 12
                Text {
                    text: "Clear All Posts?"
                    font.family: "Poppins"; font.pixelSize: 17; font.weight: Font.Bold
                    color: AppThemeService.textPrimary
                }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "This will remove all posts from the editor. Saved history will not be affected."
                    font.family: "Poppins"; font.pixelSize: 13
                    color: AppThemeService.textSecondary
                }
                Row {
                    anchors.right: parent.right
                    spacing: 10
                    ZqGhostButton {
                        objectName: "clearAllCancel"
                        label: "Cancel"
                        action: function() { clearConfirm.visible = false }
                    }
                    Rectangle {
                        objectName: "clearAllConfirmButton"
                        width: clearLabel.implicitWidth + 32; height: 36; radius: 10
                        color: screen.light ? "#C0392B" : "#F87171"
                        Text {
                            id: clearLabel
                            anchors.centerIn: parent
                            text: "Clear"
                            font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.DemiBold
                            color: "white"
                        }
                        ZqPressArea {
                            name: "Clear"
                            anchors.fill: parent
                            onClicked: { clearConfirm.visible = false; creator.clearAll() }
                        }
                    }
                }
            }
        }
    }

    // "Add Media to Post N": the ways a picture or a video reaches one post.
    Rectangle {
        id: mediaSheet
        objectName: "addMediaSheet"
        property int postIndex: -1
        function openFor(i) { if (i >= 0 && i < creator.postCount) { screen.forceActiveFocus(); postIndex = i } }
        function dismiss() { postIndex = -1; screen.forceActiveFocus() }
        anchors.fill: parent
        visible: postIndex >= 0
        color: Qt.rgba(0, 0, 0, 0.45)
        // The scrim closes the sheet: not a control.
        MouseArea { Accessible.ignored: true; objectName: "addMediaScrim"; anchors.fill: parent; onClicked: mediaSheet.dismiss() }
        Rectangle {
            id: mediaPanel
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: -mediaDrag.offset }
            height: mediaColumn.implicitHeight + 40
            radius: 22
            color: AppThemeService.cardColor
            border.width: 1; border.color: AppThemeService.cardBorderColor
            MouseArea { anchors.fill: parent }
            SheetDrag { id: mediaDrag; objectName: "addMediaDragHandle"; panel: mediaPanel; onDismissed: mediaSheet.dismiss() }
            Column {
                id: mediaColumn
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
                spacing: 12
                Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 40; height: 4; radius: 2; color: AppThemeService.dividerColor }
                Row {
                    spacing: 10
                    ZqGlyph { anchors.verticalCenter: parent.verticalCenter; name: "add_photo_alternate_outlined"; size: 22; color: screen.accent }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Add Media to Post " + (mediaSheet.postIndex + 1)
                        font.family: "Poppins"; font.pixelSize: 17; font.weight: Font.Bold
                        color: AppThemeService.textPrimary
                    }
                }
                GlassOption {
                    objectName: "addMediaUploadImage"
                    width: parent.width
                    icon: "photo_library_outlined"; title: "Upload Image"; subtitle: "Pick an image from your gallery"
                    action: function() { const i = mediaSheet.postIndex; mediaSheet.dismiss(); creator.pickImageFromGallery(i) }
                }
                GlassOption {
                    objectName: "addMediaAvatar"
                    width: parent.width
                    icon: "person"; title: "Add My Avatar"; subtitle: "Use your current avatar image"
                    action: function() { const i = mediaSheet.postIndex; mediaSheet.dismiss(); creator.addAvatarImageToPost(i) }
                }
                GlassOption {
                    objectName: "addMediaVideo"
                    width: parent.width
                    icon: "videocam"; title: "Add Video"; subtitle: "Upload video or paste URL"
                    action: function() { const i = mediaSheet.postIndex; mediaSheet.dismiss(); videoDialog.openFor(i) }
                }
                GlassOption {
                    objectName: "addMediaAiImage"
                    visible: creator.canMakePictures
                    width: parent.width
                    icon: "auto_awesome"; title: "Generate AI Image"; subtitle: "AI creates an image for this post"
                    action: function() { const i = mediaSheet.postIndex; mediaSheet.dismiss(); creator.generateAiImage(i) }
                }
                GlassCheckbox {
                    id: referenceSwitch
                    objectName: "addMediaReferenceSwitch"
                    readonly property var draft: mediaSheet.postIndex >= 0 ? creator.postObject(mediaSheet.postIndex) : null
                    readonly property int tagged: draft ? draft.referenceCount : 0
                    visible: draft !== null && draft.images.length > 0
                    width: parent.width
                    opacity: tagged > 0 ? 1 : 0.5
                    enabled: tagged > 0
                    title: PostComposerRules.referenceSwitchTitle(tagged)
                    subtitle: PostComposerRules.referenceSwitchSubtitle(tagged)
                    value: draft ? draft.useReferenceImages : false
                    onToggled: (on) => { if (draft) draft.useReferenceImages = on }
                }
            }
        }
    }

    // One picture of a post: its tag and what the AI should know of it.
    Rectangle {
        id: imageSheet
        objectName: "imageDetailSheet"
        property int postIndex: -1
        property int imageIndex: -1
        readonly property var draft: postIndex >= 0 ? creator.postObject(postIndex) : null
        readonly property var image: draft && imageIndex >= 0 && imageIndex < draft.images.length ? draft.images[imageIndex] : null
        function openFor(i, j) {
            const d = creator.postObject(i)
            if (!d || j < 0 || j >= d.images.length) return
            postIndex = i; imageIndex = j
            descriptionField.text = d.images[j].description
        }
        function dismiss() { postIndex = -1; imageIndex = -1; screen.forceActiveFocus() }
        anchors.fill: parent
        visible: image !== null
        color: Qt.rgba(0, 0, 0, 0.45)
        // The scrim closes the sheet: not a control.
        MouseArea { Accessible.ignored: true; objectName: "imageDetailScrim"; anchors.fill: parent; onClicked: imageSheet.dismiss() }
        Rectangle {
            id: imagePanel
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: -imageDrag.offset }
            height: parent.height * 0.85
            radius: 22
            color: AppThemeService.scaffoldBackground
            border.width: 1; border.color: AppThemeService.cardBorderColor
            // A tap on the sheet takes the focus away: not a control.
            MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: screen.forceActiveFocus() }
            SheetDrag { id: imageDrag; objectName: "imageDetailDragHandle"; panel: imagePanel; onDismissed: imageSheet.dismiss() }
            Column {
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
                spacing: 14
                Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 40; height: 4; radius: 2; color: AppThemeService.dividerColor }
                Item {
                    width: parent.width
                    height: Math.min(screen.height * 0.4, preview.status === Image.Ready ? preview.paintedHeight : 200)
                    Image {
                        id: preview
                        objectName: "imageDetailPreview"
                        anchors.fill: parent
                        source: imageSheet.image ? PostComposerRules.pictureSource(imageSheet.image.imageUrl, imageSheet.image.isLocal) : ""
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                    }
                    ZqSpinner { anchors.centerIn: parent; width: 26; height: 26; visible: preview.status === Image.Loading; color: screen.accent }
                    ZqGlyph { anchors.centerIn: parent; visible: preview.status === Image.Error; name: "broken_image"; size: 40; color: AppThemeService.textSecondary }
                }
                Text {
                    text: "Tag this image"
                    font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.DemiBold
                    color: AppThemeService.textPrimary
                }
                Row {
                    id: tagRow
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: PostComposerRules.imageTags()
                        delegate: Rectangle {
                            required property var modelData
                            readonly property bool chosen: imageSheet.image !== null && imageSheet.image.tag === modelData.name
                            objectName: "imageTag_" + modelData.name
                            width: (tagRow.width - 16) / 3; height: 40; radius: 10
                            color: chosen ? Qt.alpha(modelData.color, 0.2) : AppThemeService.inputBackground
                            border.width: chosen ? 1.5 : 1
                            border.color: chosen ? Qt.alpha(modelData.color, 0.6) : AppThemeService.dividerColor
                            Row {
                                anchors.centerIn: parent
                                spacing: 6
                                ZqGlyph { anchors.verticalCenter: parent.verticalCenter; name: modelData.icon; size: 18; color: chosen ? modelData.color : AppThemeService.textSecondary }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.label
                                    font.family: "Poppins"; font.pixelSize: 13; font.weight: chosen ? Font.DemiBold : Font.Normal
                                    color: chosen ? modelData.color : AppThemeService.textSecondary
                                }
                            }
                            ZqPressArea {
                                name: modelData.label
                                checkable: true
                                checked: chosen
                                anchors.fill: parent
                                onClicked: creator.setImageTag(imageSheet.postIndex, imageSheet.imageIndex, modelData.name)
                            }
                        }
                    }
                }
                Text {
                    text: "Description (for AI context)"
                    font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.DemiBold
                    color: AppThemeService.textPrimary
                }
                AppTextArea {
                    id: descriptionField
                    objectName: "imageDescriptionField"
                    width: parent.width
                    height: 72
                    wrapMode: TextEdit.Wrap
                    placeholderText: "Describe what AI should know..."
                    onTextChanged: if (imageSheet.image !== null && activeFocus) creator.setImageDescription(imageSheet.postIndex, imageSheet.imageIndex, text)
                }
                Rectangle {
                    objectName: "imageDetailDone"
                    width: parent.width; height: 44; radius: 12
                    color: screen.publishFill
                    Text {
                        anchors.centerIn: parent
                        text: "Done"
                        font.family: "Poppins"; font.pixelSize: 15; font.weight: Font.DemiBold
                        color: "white"
                    }
                    ZqPressArea {
                        name: "Done"
                        anchors.fill: parent
                        onClicked: {
                            creator.setImageDescription(imageSheet.postIndex, imageSheet.imageIndex, descriptionField.text)
                            imageSheet.dismiss()
                        }
                    }
                }
            }
        }
    }

    // "Add Video": a web address, or a file picked and uploaded.
    Rectangle {
        id: videoDialog
        objectName: "addVideoDialog"
        property int postIndex: -1
        function openFor(i) { videoUrlField.text = ""; postIndex = i; videoUrlField.forceActiveFocus() }
        function dismiss() { postIndex = -1; screen.forceActiveFocus() }
        anchors.fill: parent
        visible: postIndex >= 0
        color: Qt.rgba(0, 0, 0, 0.45)
        // The scrim closes the dialog: not a control.
        MouseArea { Accessible.ignored: true; objectName: "addVideoScrim"; anchors.fill: parent; onClicked: videoDialog.dismiss() }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            height: videoColumn.implicitHeight + 40
            radius: 18
            color: AppThemeService.cardColor
            border.width: 1; border.color: AppThemeService.cardBorderColor
            MouseArea { anchors.fill: parent }
            Column {
                id: videoColumn
                x: 20; y: 20
                width: parent.width - 40
                spacing: 12
                Text {
                    text: "Add Video"
                    font.family: "Poppins"; font.pixelSize: 17; font.weight: Font.Bold
                    color: AppThemeService.textPrimary
                }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "Paste a video URL or upload a video file."
                    font.family: "Poppins"; font.pixelSize: 13
                    color: AppThemeService.textSecondary
                }
                AppTextField {
                    id: videoUrlField
                    objectName: "addVideoUrlField"
                    width: parent.width
                    placeholderText: "https://.../video.mp4"
                }
                Row {
                    anchors.right: parent.right
                    spacing: 10
                    ZqGhostButton {
                        objectName: "addVideoCancel"
                        label: "Cancel"
                        action: function() { videoDialog.dismiss() }
                    }
                    ZqGhostButton {
                        objectName: "addVideoUpload"
                        label: "Upload"
                        action: function() { const i = videoDialog.postIndex; videoDialog.dismiss(); creator.pickVideoFromGallery(i) }
                    }
                    Rectangle {
                        objectName: "addVideoAddUrl"
                        width: addUrlLabel.implicitWidth + 32; height: 36; radius: 10
                        color: screen.publishFill
                        Text {
                            id: addUrlLabel
                            anchors.centerIn: parent
                            text: "Add URL"
                            font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.DemiBold
                            color: "white"
                        }
                        ZqPressArea {
                            name: "Add URL"
                            anchors.fill: parent
                            onClicked: {
                                const i = videoDialog.postIndex
                                const url = videoUrlField.text.trim()
                                videoDialog.dismiss()
                                creator.addVideoUrlToPost(i, url)
                            }
                        }
                    }
                }
            }
        }
    }

    // "Post List History": a sheet from the bottom, opening over 60 % of the screen.
    Rectangle {
        id: historySheet
        objectName: "postHistorySheet"
        property var history: null
        property int pendingDelete: -1
        function dismiss() { if (history) history.close(); history = null; pendingDelete = -1 }
        anchors.fill: parent
        visible: history !== null
        color: Qt.rgba(0, 0, 0, 0.45)
        // A tap above the sheet closes it.
        MouseArea {
            // The scrim closes the sheet: not a control.
            Accessible.ignored: true
            objectName: "postHistoryScrim"
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: historyPanel.top }
            onClicked: historySheet.dismiss()
        }
        onVisibleChanged: if (visible) historyPanel.fraction = 0.6
        Rectangle {
            id: historyPanel
            // Opens at 60 % of the height; its handle drags it between 30 % and 90 %.
            property real fraction: 0.6
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.height * fraction
            radius: 20
            color: AppThemeService.cardColor
            border.width: 1; border.color: AppThemeService.cardBorderColor
            MouseArea { anchors.fill: parent }
            MouseArea {
                // Dragging the top strip resizes the sheet: not a control.
                Accessible.ignored: true
                objectName: "postHistoryDragHandle"
                property real startY: 0
                property real startFraction: 0.6
                anchors { left: parent.left; right: parent.right; top: parent.top }
                height: 22
                cursorShape: Qt.SizeVerCursor
                onPressed: (mouse) => { startY = mapToItem(historySheet, 0, mouse.y).y; startFraction = historyPanel.fraction }
                onPositionChanged: (mouse) => {
                    const y = mapToItem(historySheet, 0, mouse.y).y
                    historyPanel.fraction = Math.max(0.3, Math.min(0.9, startFraction + (startY - y) / historySheet.height))
                }
            }
            Rectangle {
                anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 10 }
                width: 40; height: 4; radius: 2
                color: AppThemeService.textSecondary; opacity: 0.5
            }
            Item {
                id: historyHeader
                anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 22 }
                height: 40
                Text {
                    anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
                    text: "Post List History"
                    font.family: "Poppins"; font.pixelSize: 18; font.weight: Font.DemiBold
                    color: AppThemeService.textPrimary
                }
                ZqIconButton {
                    accessibleName: "Refresh the history"
                    objectName: "postHistoryRefresh"
                    anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                    icon: "refresh_rounded"
                    color: AppThemeService.textPrimary
                    action: function() { if (historySheet.history) historySheet.history.refresh() }
                }
            }
            Row {
                id: showingFor
                anchors { left: parent.left; leftMargin: 20; top: historyHeader.bottom }
                visible: historySheet.history !== null && historySheet.history.avatarName !== ""
                height: visible ? 24 : 0
                spacing: 6
                ZqGlyph { anchors.verticalCenter: parent.verticalCenter; name: "person"; size: 16; color: screen.accent }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: historySheet.history ? "Showing for: " + historySheet.history.avatarName : ""
                    font.family: "Poppins"; font.pixelSize: 13
                    color: screen.accent
                }
            }
            Item {
                anchors { left: parent.left; right: parent.right; top: showingFor.bottom; bottom: parent.bottom; margins: 12 }
                readonly property var h: historySheet.history
                ZqSpinner {
                    width: 28; height: 28; color: screen.accent
                    anchors.centerIn: parent
                    visible: parent.h !== null && parent.h.isInitialLoad && parent.h.isLoading
                }
                Column {
                    anchors.centerIn: parent
                    spacing: 6
                    visible: parent.h !== null && !parent.h.isLoading && !parent.h.failed && parent.h.items.length === 0
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "No post lists found"
                        font.family: "Poppins"; font.pixelSize: 15; font.weight: Font.DemiBold
                        color: AppThemeService.textPrimary
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Create a post to get started!"
                        font.family: "Poppins"; font.pixelSize: 12
                        color: AppThemeService.textSecondary
                    }
                }
                Column {
                    anchors.centerIn: parent
                    spacing: 10
                    visible: parent.h !== null && parent.h.failed && parent.h.items.length === 0 && !parent.h.isLoading
                    Text {
                        text: "Error loading post lists"
                        font.family: "Poppins"; font.pixelSize: 14
                        color: screen.light ? "#C0392B" : "#F87171"
                    }
                    ZqGhostButton {
                        objectName: "postHistoryRetry"
                        anchors.horizontalCenter: parent.horizontalCenter
                        label: "Retry"
                        action: function() { historySheet.history.refresh() }
                    }
                }
                ListView {
                    id: historyList
                    objectName: "postHistoryList"
                    anchors.fill: parent
                    clip: true
                    spacing: 6
                    visible: parent.h !== null && parent.h.items.length > 0
                    model: parent.h ? parent.h.items : []
                    onContentYChanged: {
                        if (historySheet.history && contentHeight > height
                                && contentY >= 0.8 * (contentHeight - height))
                            historySheet.history.loadMore()
                    }
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        objectName: "postHistoryRow_" + index
                        width: historyList.width
                        height: 58
                        radius: 12
                        color: rowArea.containsMouse ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent"
                        ZqPressArea {
                            name: modelData.title
                            id: rowArea
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: { historySheet.history.select(index); historySheet.dismiss() }
                        }
                        ZqGlyph {
                            id: rowIcon
                            anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
                            name: "article_outlined"
                            color: modelData.isCurrent ? screen.accent : "grey"
                        }
                        Column {
                            anchors { left: rowIcon.right; leftMargin: 12; right: rowEnd.left; rightMargin: 8
                                      verticalCenter: parent.verticalCenter }
                            Text {
                                width: parent.width; elide: Text.ElideRight
                                text: modelData.title
                                font.family: "Poppins"; font.pixelSize: 14
                                font.weight: modelData.isCurrent ? Font.Bold : Font.Normal
                                color: modelData.isCurrent ? screen.accent : AppThemeService.textPrimary
                            }
                            Text {
                                text: modelData.subtitle
                                font.family: "Poppins"; font.pixelSize: 12
                                color: AppThemeService.textSecondary
                            }
                        }
                        Item {
                            id: rowEnd
                            anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
                            width: 36; height: 36
                            ZqGlyph {
                                anchors.centerIn: parent
                                visible: modelData.isCurrent
                                name: "check_circle_rounded"
                                color: screen.accent
                            }
                            ZqIconButton {
                                objectName: "postHistoryDelete_" + index
                                anchors.centerIn: parent
                                visible: !modelData.isCurrent
                                icon: "delete_outline_rounded"
                                tooltip: "Delete post list"
                                color: screen.light ? "#C0392B" : "#F87171"
                                action: function() { historySheet.pendingDelete = index }
                            }
                        }
                    }
                    footer: Item {
                        width: historyList.width
                        height: historySheet.history && historySheet.history.hasMore ? 40 : 0
                        ZqSpinner { anchors.centerIn: parent; width: 18; height: 18; color: screen.accent; visible: parent.height > 0 }
                    }
                }
            }
        }
        // "Delete Post List?"
        Rectangle {
            objectName: "postHistoryDeleteConfirm"
            anchors.fill: parent
            visible: historySheet.pendingDelete >= 0
            color: Qt.rgba(0, 0, 0, 0.35)
            // The scrim cancels the question; its buttons are the controls.
            MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: historySheet.pendingDelete = -1 }
            Rectangle {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 400)
                height: deleteColumn.implicitHeight + 40
                radius: 18
                color: AppThemeService.cardColor
                border.width: 1; border.color: AppThemeService.cardBorderColor
                MouseArea { anchors.fill: parent }
                Column {
                    id: deleteColumn
                    x: 20; y: 20
                    width: parent.width - 40
                    spacing: 10
                    Row {
                        spacing: 8
                        ZqGlyph { name: "warning_amber_rounded"; size: 22; color: "#F59E0B" }
                        Text {
                            text: "Delete Post List?"
                            font.family: "Poppins"; font.pixelSize: 17; font.weight: Font.Bold
                            color: AppThemeService.textPrimary
                        }
                    }
                    Text {
                        width: parent.width; wrapMode: Text.WordWrap
                        readonly property var row: historySheet.history && historySheet.pendingDelete >= 0
                                                   ? historySheet.history.items[historySheet.pendingDelete] : null
                        text: "Are you sure you want to delete \"" + (row ? row.title : "") + "\"?"
                        font.family: "Poppins"; font.pixelSize: 13
                        color: AppThemeService.textPrimary
                    }
                    Text {
                        width: parent.width; wrapMode: Text.WordWrap
                        text: "This will permanently remove all posts and images in this list."
                        font.family: "Poppins"; font.pixelSize: 11
                        color: screen.light ? "#C0392B" : "#F87171"
                    }
                    Row {
                        anchors.right: parent.right
                        spacing: 10
                        ZqGhostButton {
                            label: "Cancel"
                            action: function() { historySheet.pendingDelete = -1 }
                        }
                        Rectangle {
                            objectName: "postHistoryDeleteButton"
                            width: deleteLabel.implicitWidth + 32; height: 36; radius: 10
                            color: screen.light ? "#C0392B" : "#F87171"
                            Text {
                                id: deleteLabel
                                anchors.centerIn: parent
                                text: "Delete"
                                font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.DemiBold
                                color: "white"
                            }
                            ZqPressArea {
                                name: "Delete"
                                anchors.fill: parent
                                onClicked: {
                                    const at = historySheet.pendingDelete
                                    historySheet.pendingDelete = -1
                                    historySheet.history.deleteList(at)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
