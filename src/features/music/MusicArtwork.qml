import QtQuick
import Quarnhold

// A song's square cover tile: the picture the artwork state found, or the music-note
// placeholder (faint while still looking, full once nothing was found).
Item {
    id: root
    objectName: "musicArtwork"
    required property string artworkUrl
    required property string musicUrl
    property var artworkBytes: undefined
    property real size: 56
    property real radius: 10
    // Image.PreserveAspectCrop (cover) or Image.PreserveAspectFit (contain).
    property int fit: Image.PreserveAspectCrop

    width: size
    height: size

    MusicArtworkState {
        id: art
        artworkUrl: root.artworkUrl
        musicUrl: root.musicUrl
        artworkBytes: root.artworkBytes === undefined ? new ArrayBuffer(0) : root.artworkBytes
        size: root.size
    }

    readonly property bool shown: picture.status === Image.Ready

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        clip: true
        color: root.shown ? "transparent"
              : AppThemeService.isLightMode ? Qt.tint(AppThemeService.cardColor, Qt.rgba(0, 0, 0, 0.04)) : Qt.rgba(1, 1, 1, 0.06)
        border.width: 1
        border.color: AppThemeService.cardBorderColor
        Behavior on color { ColorAnimation { duration: 250 } }

        MaterialIcon {
            objectName: "musicArtworkPlaceholder"
            anchors.centerIn: parent
            visible: !root.shown
            name: "music_note"
            size: root.size * 0.6
            color: AppThemeService.mutedIconColor
            opacity: art.loading ? 0.45 : 1
            Behavior on opacity { NumberAnimation { duration: 250 } }
        }
        Image {
            id: picture
            objectName: "musicArtworkPicture"
            anchors.fill: parent
            anchors.margins: 1
            source: art.source
            sourceSize.width: art.decodeEdge
            sourceSize.height: art.decodeEdge
            fillMode: root.fit
            asynchronous: true
            cache: true
            opacity: root.shown ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 250 } }
        }
    }
}
