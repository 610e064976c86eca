import QtQuick
import QtQuick.Layouts
import Quarnhold

// "Post Creator": a thread of posts, each in its composer card, published together.
Item {
    id: screen
    objectName: "journalPostCreatorScreen"

    readonly property bool light: AppThemeService.isLightMode
    readonly property color accent: PostComposerRules.themeAccent(AppThemeService.colorTheme)
    readonly property color publishFill: PostComposerRules.publishColor(AppThemeService.colorTheme)

    JournalPostCreatorController {
        id: creator
        objectName: "journalPostCreatorController"
    }
    Component.onCompleted: creator.start()
    Component.onDestruction: creator.close()

    ThemedBackground {}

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
                color: screen.light ? "#1A1A2E" : "white"
                action: function() { creator.close(); Navigation.back() }
            }
            GlassIconButton {
                objectName: "postHistoryButton"
                icon: "history_rounded"; tooltip: "Post History"
                action: null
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
                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: creator.addNewPost() }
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
                ZqSpinner { anchors.centerIn: parent; width: 20; height: 20; color: "white"; visible: creator.isPublishing }
                MouseArea {
                    anchors.fill: parent
                    enabled: !creator.isPublishing
                    cursorShape: Qt.PointingHandCursor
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
        MouseArea { anchors.fill: parent; onClicked: clearConfirm.visible = false }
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
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: { clearConfirm.visible = false; creator.clearAll() }
                        }
                    }
                }
            }
        }
    }
}
