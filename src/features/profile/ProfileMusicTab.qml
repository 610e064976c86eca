import QtQuick
import Quarnhold

// The avatar's published songs as a grid of cards, newest first; a card plays its song.
Item {
    id: tab
    property bool active: false
    property alias avatarId: music.avatarId
    property string avatarName: ""
    readonly property int columns: Math.max(2, Math.ceil((width - 32) / 220))
    readonly property real cardWidth: (width - 32 - (columns - 1) * 12) / columns

    implicitHeight: content.height + 32
    height: implicitHeight

    ProfileMusicTabState {
        id: music
        objectName: "profileMusicTabState"
        onNotice: (title, message) => AppToasts.error(message)
    }

    Column {
        id: content
        x: 16
        y: 16
        width: tab.width - 32
        ZqEmptyState {
            objectName: "profileMusicEmpty"
            width: parent.width
            visible: music.view === "empty"
            icon: "library_music"
            title: "No songs yet"
        }
        Flow {
            width: parent.width
            spacing: 12
            visible: music.view !== "empty"
            Repeater {
                model: music.view === "placeholder" ? 6 : music.cards
                delegate: Rectangle {
                    required property var modelData
                    readonly property bool real: music.view === "grid"
                    objectName: real ? "profileSong_" + modelData.id : "profileSongPlaceholder"
                    width: tab.cardWidth
                    height: width + 64
                    radius: 14
                    color: real ? ZqDtColors.elevatedBg : Qt.rgba(ZqDtColors.elevatedBg.r, ZqDtColors.elevatedBg.g, ZqDtColors.elevatedBg.b, 0.4)
                    border.color: ZqDtColors.border
                    clip: true
                    Rectangle {
                        id: art
                        x: 8; y: 8
                        width: parent.width - 16
                        height: width
                        radius: 10
                        color: ZqDtColors.contentBg
                        clip: true
                        ZqGlyph { anchors.centerIn: parent; visible: artwork.status !== Image.Ready; name: "music_note"; size: 36; color: ZqDtColors.textTertiary }
                        Image {
                            id: artwork
                            anchors.fill: parent
                            source: parent.parent.real ? modelData.artworkUrl : ""
                            visible: status === Image.Ready
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }
                        Row {
                            visible: parent.parent.real
                            anchors.horizontalCenter: parent.horizontalCenter
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 8
                            spacing: 16
                            Rectangle {
                                width: views.implicitWidth + 12; height: 22; radius: 11; color: "#8C000000"
                                Text { id: views; anchors.centerIn: parent; text: "▶ " + (parent.parent.parent.parent.real ? modelData.views : ""); color: "white"; font.pixelSize: 11 }
                            }
                            Rectangle {
                                width: likes.implicitWidth + 12; height: 22; radius: 11; color: "#8C000000"
                                Text { id: likes; anchors.centerIn: parent; text: "♥ " + (parent.parent.parent.parent.real ? modelData.likes : ""); color: "white"; font.pixelSize: 11 }
                            }
                        }
                    }
                    Column {
                        x: 10
                        anchors.top: art.bottom
                        anchors.topMargin: 8
                        width: parent.width - 20
                        visible: parent.real
                        Text { width: parent.width; text: parent.parent.real ? modelData.title : ""; elide: Text.ElideRight; font: ZqDtText.bodyStrong.font; color: ZqDtColors.textPrimary }
                        Text { width: parent.width; text: parent.parent.real ? modelData.artist : ""; elide: Text.ElideRight; font: ZqDtText.caption.font; color: ZqDtColors.textSecondary }
                    }
                    TapHandler { enabled: parent.real; onTapped: music.play(modelData.id) }
                }
            }
        }
    }
}
