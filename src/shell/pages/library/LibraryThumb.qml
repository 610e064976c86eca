import QtQuick
import Quarnhold

// The picture of an asset: a play box for sounds, else the service's thumbnail, falling back
// to the kind's icon.
Item {
    id: root
    required property string assetId
    required property string url
    required property string icon
    required property bool isAudio
    required property bool playing
    // What the play button names.
    property string title: ""
    property real topRadius: 8
    signal playToggled()

    Rectangle {
        anchors.fill: parent
        radius: root.topRadius
        color: ZqDtColors.elevatedBg
        clip: true

        Image {
            id: image
            objectName: "thumbImage"
            anchors.fill: parent
            visible: !root.isAudio && root.url !== "" && status === Image.Ready
            source: root.isAudio ? "" : root.url
            sourceSize.width: 380
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: true
            smooth: false
        }
        ZqGlyph {
            anchors.centerIn: parent
            visible: !root.isAudio && (root.url === "" || image.status === Image.Error)
            name: root.icon
            size: 26
            color: ZqDtColors.textTertiary
        }
        ZqIconButton {
            accessibleName: "Play " + root.title
            checkable: true
            checked: root.playing
            objectName: "thumbPlay"
            anchors.centerIn: parent
            visible: root.isAudio
            size: 48
            iconSize: 30
            icon: root.playing ? "stop" : "play_arrow"
            active: root.playing
            color: root.playing ? ZqDtColors.accent : ZqDtColors.textSecondary
            action: () => root.playToggled()
        }
    }
}
