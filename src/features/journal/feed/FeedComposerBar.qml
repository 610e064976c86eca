import QtQuick
import Quarnhold

// The head of the feed: the current avatar's picture, "What's happening?" and three tools;
// every control opens the post creator.
Item {
    id: bar
    objectName: "feedComposerBar"
    property string avatarUrl: ""
    signal openRequested()

    implicitHeight: 64

    Rectangle {
        id: picture
        objectName: "feedComposerAvatar"
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        radius: 20
        color: ZqDtColors.elevatedBg
        clip: true
        // A plain disc while the picture loads; the person glyph without one or when it fails.
        ZqGlyph {
            anchors.centerIn: parent
            visible: bar.avatarUrl.trim() === "" || face.status === Image.Error
            name: "person_rounded"
            size: 22
            color: ZqDtColors.textSecondary
        }
        Image {
            id: face
            anchors.fill: parent
            source: bar.avatarUrl.trim()
            visible: status === Image.Ready
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
        }
    }

    ZqHoverable {
        objectName: "feedComposerPrompt"
        anchors.left: picture.right
        anchors.leftMargin: 12
        anchors.right: tools.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        height: 40
        radius: 8
        accessibleName: "What's happening?"
        action: () => bar.openRequested()
        Text {
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            text: "What's happening?"
            font.family: ZqDtText.body.family
            font.pixelSize: 17
            color: ZqDtColors.textSecondary
        }
    }

    Row {
        id: tools
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Repeater {
            model: [{ icon: "image", tip: "Add photo", key: "photo" },
                    { icon: "videocam", tip: "Add video", key: "video" },
                    { icon: "music_note", tip: "Add music", key: "music" }]
            delegate: ZqIconButton {
                required property var modelData
                objectName: "feedComposerTool_" + modelData.key
                size: 36
                iconSize: 20
                icon: modelData.icon
                tooltip: modelData.tip
                color: ZqDtColors.accent
                action: () => bar.openRequested()
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: ZqDtColors.border
    }
}
