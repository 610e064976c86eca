import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// The publish dialog: header, preview, title and caption, platform rows, the Reddit and
// Facebook fields and the action bar. Every choice lives in `dialog`; this only draws it.
Rectangle {
    id: card
    objectName: "publishDialog"
    required property PublishPlatformDialogState dialog
    readonly property bool light: AppThemeService.isLightMode
    readonly property color primaryText: light ? "#1A1A2E" : "white"
    readonly property color secondaryText: light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)
    readonly property color accent: "#8F37FF"
    readonly property color green: "#22C55E"
    readonly property real windowHeight: parent && parent.parent ? parent.parent.height : 760

    Accessible.name: "Publish Dialog"
    implicitWidth: 420
    implicitHeight: Math.min(header.height + body.contentHeight + bar.height + 24, windowHeight * 0.85)
    width: implicitWidth
    height: implicitHeight
    radius: 20
    color: AppThemeService.sheetBackground
    border.color: AppThemeService.cardBorderColor
    clip: true

    // Slides up from one height below its place.
    transform: Translate { id: slide; y: 0 }
    Component.onCompleted: entrance.start()
    NumberAnimation { id: entrance; target: slide; property: "y"; from: card.height; to: 0; duration: 300; easing.type: Easing.OutCubic }

    // A tap outside the controls takes the focus from the fields.
    TapHandler { onTapped: card.forceActiveFocus() }

    Item {
        id: header
        width: parent.width
        height: 68
        Rectangle {
            id: avatarCircle
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 20
            color: card.accent
            Image {
                id: avatarImage
                objectName: "publishAvatarImage"
                anchors.fill: parent
                source: card.dialog.avatarImageUrl
                fillMode: Image.PreserveAspectCrop
                visible: status === Image.Ready
                layer.enabled: true
            }
            MaterialIcon {
                objectName: "publishAvatarFallback"
                anchors.centerIn: parent
                visible: avatarImage.status !== Image.Ready
                name: "person"
                size: 22
                color: "white"
            }
        }
        Column {
            anchors.left: avatarCircle.right
            anchors.leftMargin: 12
            anchors.right: closeButton.left
            anchors.verticalCenter: parent.verticalCenter
            Text { objectName: "publishHeaderTitle"; text: card.dialog.headerTitle; color: card.primaryText; font.pixelSize: 17; font.weight: Font.Bold }
            Text { text: "as " + card.dialog.avatarName; color: card.secondaryText; font.pixelSize: 12; elide: Text.ElideRight; width: parent.width }
        }
        AbstractButton {
            id: closeButton
            objectName: "publishDialogClose"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            contentItem: MaterialIcon { name: "close"; size: 20; color: card.secondaryText }
            onClicked: Navigation.modals.closeTop(false)
        }
    }

    Flickable {
        id: body
        y: header.height
        width: parent.width
        height: card.height - header.height - bar.height
        contentHeight: content.implicitHeight + 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: content
            x: 16
            width: body.width - 32
            spacing: 10

            // Preview: a text card for text posts, else the picture area.
            Rectangle {
                objectName: "publishTextPreview"
                visible: card.dialog.contentType === "text"
                Layout.fillWidth: true
                implicitHeight: textPreview.implicitHeight + 44
                radius: 12
                color: AppThemeService.cardColor
                border.color: AppThemeService.dividerColor
                Row {
                    x: 12; y: 10; spacing: 6
                    MaterialIcon { name: "article"; size: 16; color: card.secondaryText }
                    Text { text: "Text Post"; color: card.secondaryText; font.pixelSize: 12; font.weight: Font.DemiBold }
                }
                Text {
                    id: textPreview
                    x: 12; y: 32
                    width: parent.width - 24
                    text: card.dialog.previewText
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    color: card.primaryText
                    font.pixelSize: 13
                }
            }
            Rectangle {
                objectName: "publishPreview"
                visible: card.dialog.contentType !== "text"
                Layout.fillWidth: true
                implicitHeight: 180
                radius: 12
                clip: true
                color: AppThemeService.cardColorElevated
                Image {
                    id: thumb
                    anchors.fill: parent
                    source: card.dialog.thumbnailUrl
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                Column {
                    objectName: "publishNoThumbnail"
                    // With a centre badge the badge is the one icon and the words sit below it;
                    // an image icon there would stack on it.
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: centreBadge.visible ? parent.height - height - 22 : (parent.height - height) / 2
                    visible: thumb.status !== Image.Ready
                    spacing: 4
                    MaterialIcon {
                        objectName: "publishNoThumbnailIcon"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: !centreBadge.visible
                        name: "image"; size: 28; color: card.secondaryText
                    }
                    Text { text: "No thumbnail"; color: card.secondaryText; font.pixelSize: 12 }
                }
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0.5; color: "transparent" }
                        GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, card.light ? 0.24 : 0.6) }
                    }
                }
                Rectangle {
                    id: centreBadge
                    visible: card.dialog.contentType === "video" || card.dialog.contentType === "music"
                    anchors.centerIn: parent
                    width: 48; height: 48; radius: 24
                    color: Qt.rgba(0, 0, 0, 0.45)
                    MaterialIcon { anchors.centerIn: parent; name: card.dialog.contentType === "music" ? "music_note" : "play_arrow"; size: 28; color: "white" }
                }
                Rectangle {
                    objectName: "publishContentBadge"
                    x: 10; y: 10
                    width: badgeRow.implicitWidth + 16
                    height: 24
                    radius: 12
                    color: Qt.rgba(0, 0, 0, 0.55)
                    Row {
                        id: badgeRow
                        anchors.centerIn: parent
                        spacing: 4
                        MaterialIcon {
                            name: ({ video: "videocam", image: "image", carousel: "collections", music: "music_note" })[card.dialog.contentType] || "image"
                            size: 14
                            color: "white"
                        }
                        Text { text: card.dialog.badgeLabel; color: "white"; font.pixelSize: 11; font.weight: Font.DemiBold }
                    }
                }
            }

            Text { text: "Title (optional)"; color: card.secondaryText; font.pixelSize: 12; font.weight: Font.DemiBold }
            AppTextField {
                objectName: "publishTitleField"
                Layout.fillWidth: true
                text: card.dialog.titleText
                placeholderText: "Add a short title..."
                maximumLength: 255
                color: card.primaryText
                onTextEdited: card.dialog.titleText = text
            }
            Text {
                Layout.alignment: Qt.AlignRight
                text: card.dialog.titleText.length + "/255"
                color: card.secondaryText
                font.pixelSize: 10
            }
            Text {
                text: card.dialog.threadPosts.length > 1 ? "Posts" : "Caption"
                color: card.secondaryText
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            // A thread goes out post by post: each is its own field, as it will be its own post.
            Repeater {
                model: card.dialog.threadPosts
                delegate: ColumnLayout {
                    id: threadPost
                    required property int index
                    required property string modelData
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        text: "Post " + (threadPost.index + 1) + " of " + card.dialog.threadPosts.length
                        color: card.secondaryText
                        font.pixelSize: 11
                    }
                    ScrollView {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 64
                        AppTextArea {
                            objectName: "publishThreadPost_" + threadPost.index
                            text: threadPost.modelData
                            wrapMode: TextEdit.Wrap
                            color: card.primaryText
                            onTextChanged: card.dialog.setThreadPost(threadPost.index, text)
                        }
                    }
                }
            }
            ScrollView {
                visible: card.dialog.threadPosts.length < 2
                Layout.fillWidth: true
                Layout.preferredHeight: 84
                AppTextArea {
                    objectName: "publishCaptionField"
                    text: card.dialog.descriptionText
                    placeholderText: "Write a caption for your post..."
                    wrapMode: TextEdit.Wrap
                    color: card.primaryText
                    onTextChanged: if (text !== card.dialog.descriptionText) card.dialog.descriptionText = text
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Text { Layout.fillWidth: true; text: "Publish to"; color: card.primaryText; font.pixelSize: 14; font.weight: Font.DemiBold }
                AppPushButton { objectName: "publishSelectAll"; visible: card.dialog.showsSelectAll; text: "All"; flat: true; onClicked: card.dialog.selectAll() }
                AppPushButton { objectName: "publishSelectNone"; visible: card.dialog.showsSelectAll; text: "None"; flat: true; onClicked: card.dialog.selectNone() }
            }
            Repeater {
                model: card.dialog.rows
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    readonly property color mark: modelData.isInternal ? card.accent : card.green
                    objectName: "publishRow_" + modelData.id
                    Layout.fillWidth: true
                    implicitHeight: 56
                    radius: 12
                    color: modelData.selected ? Qt.rgba(mark.r, mark.g, mark.b, modelData.isInternal ? 0.15 : 0.12) : AppThemeService.cardColor
                    border.color: modelData.selected ? Qt.rgba(mark.r, mark.g, mark.b, modelData.isInternal ? 0.4 : 0.3) : AppThemeService.dividerColor
                    ZqPressArea { anchors.fill: parent; name: row.modelData.name; checkable: true; checked: modelData.selected; onClicked: card.dialog.togglePlatform(row.modelData.id) }
                    Rectangle {
                        id: iconBox
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: 34; height: 34; radius: 8
                        color: AppThemeService.inputBackground
                        PlatformLogo { anchors.centerIn: parent; platform: row.modelData.id; size: 20 }
                    }
                    Column {
                        anchors.left: iconBox.right
                        anchors.leftMargin: 10
                        anchors.right: tick.left
                        anchors.verticalCenter: parent.verticalCenter
                        Text { text: row.modelData.name; color: card.primaryText; font.pixelSize: 14; font.weight: Font.DemiBold }
                        Text { objectName: "publishAccount_" + row.modelData.id; text: row.modelData.accountLine; color: card.secondaryText; font.pixelSize: 11; elide: Text.ElideRight; width: parent.width }
                    }
                    Rectangle {
                        id: tick
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 22; height: 22; radius: 11
                        color: row.modelData.selected ? row.mark : "transparent"
                        border.width: row.modelData.selected ? 0 : 2
                        border.color: "#9CA3AF"
                        MaterialIcon { anchors.centerIn: parent; visible: row.modelData.selected; name: "check"; size: 14; color: "white" }
                    }
                }
            }
            Rectangle {
                objectName: "publishHint"
                visible: card.dialog.hintText !== ""
                Layout.fillWidth: true
                implicitHeight: hint.implicitHeight + 20
                radius: 10
                color: Qt.rgba(0.23, 0.51, 0.96, 0.1)
                border.color: Qt.rgba(0.23, 0.51, 0.96, 0.3)
                MaterialIcon { id: hintIcon; x: 10; y: 10; name: card.dialog.contentType === "music" ? "music_note" : "info"; size: 16; color: "#3B82F6" }
                Text {
                    id: hint
                    anchors.left: hintIcon.right
                    anchors.leftMargin: 8
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    y: 10
                    text: card.dialog.hintText
                    wrapMode: Text.Wrap
                    color: card.primaryText
                    font.pixelSize: 12
                }
            }
            RowLayout {
                visible: card.dialog.redditShown
                Layout.fillWidth: true
                Text { text: "r/"; color: "#FF5700"; font.pixelSize: 15; font.weight: Font.Bold }
                AppTextField {
                    objectName: "publishSubredditField"
                    Layout.fillWidth: true
                    text: card.dialog.subredditText
                    placeholderText: "e.g. funny"
                    color: card.primaryText
                    Accessible.name: "Subreddit"
                    background: Rectangle { radius: 8; color: "transparent"; border.color: "#FF5700" }
                    onTextEdited: card.dialog.subredditText = text
                }
            }
            AppTextField {
                objectName: "publishFacebookField"
                visible: card.dialog.facebookShown
                Layout.fillWidth: true
                text: card.dialog.facebookPageIdText
                placeholderText: "Page ID (from your connected account)"
                color: card.primaryText
                Accessible.name: "Facebook Page"
                background: Rectangle { radius: 8; color: "transparent"; border.color: "#1877F2" }
                onTextEdited: card.dialog.facebookPageIdText = text
            }
        }
    }

    RowLayout {
        id: bar
        anchors.bottom: parent.bottom
        x: 16
        width: parent.width - 32
        height: 64
        spacing: 10
        AppPushButton {
            objectName: "publishCancel"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: "Cancel"
            onClicked: Navigation.modals.closeTop(false)
        }
        AbstractButton {
            objectName: "publishButton"
            Layout.fillWidth: true
            Layout.preferredWidth: 2
            implicitHeight: 42
            background: Rectangle { radius: 12; color: card.green }
            contentItem: Item {
                Row {
                    spacing: 6
                    anchors.centerIn: parent
                    MaterialIcon { anchors.verticalCenter: parent.verticalCenter; name: "send"; size: 16; color: "white" }
                    Text { objectName: "publishButtonLabel"; anchors.verticalCenter: parent.verticalCenter; text: card.dialog.publishLabel; color: "white"; font.pixelSize: 14; font.weight: Font.Bold }
                }
            }
            onClicked: if (card.dialog.publish()) Navigation.modals.closeTop(true)
        }
    }
}
