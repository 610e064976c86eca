import QtQuick
import Qt5Compat.GraphicalEffects
import Quarnhold

// A song's square cover: its picture, cropped to fill and fading in, or the music-note
// placeholder while the picture loads, when it fails and when there is none.
Item {
    id: root
    objectName: "trackArtwork"
    required property string artworkUrl
    property real size: 44
    property real radius: 6

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Rectangle {
        objectName: "trackArtworkPlaceholder"
        anchors.fill: parent
        visible: picture.status !== Image.Ready
        radius: Math.min(root.radius, root.size / 2)
        color: ZqDtColors.panelBg
        border.width: 1
        border.color: ZqDtColors.border
        ZqGlyph {
            anchors.centerIn: parent
            name: "music_note_rounded"
            size: root.size * 0.42
            color: ZqDtColors.textTertiary
        }
    }

    Image {
        id: picture
        objectName: "trackArtworkPicture"
        anchors.fill: parent
        source: root.artworkUrl
        sourceSize.width: Math.ceil(root.size * 2)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        visible: status === Image.Ready
        opacity: status === Image.Ready ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 110 } }
        layer.enabled: root.radius > 0 && GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: root.size; height: root.size; radius: Math.min(root.radius, root.size / 2) }
        }
    }
}
