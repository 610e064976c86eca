import QtQuick
import Quarnhold

// The avatar's published songs as a grid of cards, newest first; a card plays its song.
Item {
    id: tab
    property bool active: false
    property alias avatarId: music.avatarId
    property string avatarName: ""
    implicitHeight: content.height + 32
    height: implicitHeight

    function scrolled(offset, maximum) { music.scrolled(offset, maximum) }

    ProfileMusicTabState {
        id: music
        objectName: "profileMusicTabState"
        onNotice: (title, message) => AppToasts.error(message)
    }

    ZqMediaGridLayout {
        id: grid
        maxTileWidth: 240
        aspectRatio: 0.78
        crossAxisSpacing: 12
        mainAxisSpacing: 12
        width: content.width
    }

    Column {
        id: content
        x: 16
        y: 16
        width: tab.width - 32
        spacing: 12
        ZqEmptyState {
            objectName: "profileMusicNoAvatar"
            width: parent.width
            visible: music.view === "noAvatar"
            icon: "music_note"
            title: "No avatar selected"
        }
        SeriesRow {
            objectName: "profileMusicSeries"
            x: -16
            width: tab.width
            visible: music.view !== "noAvatar" && music.view !== "placeholder" && height > 0
            store: "music"
            avatarId: music.avatarId
            title: "Series"
            titleColor: AppThemeService.isLightMode ? ZqDtColors.textPrimary : "white"
            posterWidth: 122
        }
        ZqEmptyState {
            objectName: "profileMusicEmpty"
            width: parent.width
            visible: music.view === "empty"
            icon: "music_note"
            title: "No music yet"
        }
        Flow {
            width: parent.width
            spacing: 12
            visible: music.view === "placeholder" || music.view === "grid"
            Repeater {
                model: music.view === "placeholder" ? 6 : music.view === "grid" ? music.cards : 0
                delegate: GlassCard {
                    id: songCard
                    required property var modelData
                    readonly property bool real: music.view === "grid"
                    objectName: real ? "profileSong_" + modelData.id : "profileSongPlaceholder"
                    width: grid.tileWidth
                    height: grid.tileHeight
                    radius: 12
                    opacity: real ? 1 : 0.5
                    Rectangle {
                        id: art
                        width: parent.width
                        height: width
                        radius: 12
                        color: ZqDtColors.contentBg
                        clip: true
                        ZqGlyph { anchors.centerIn: parent; visible: artwork.status !== Image.Ready; name: "music_note"; size: 36; color: ZqDtColors.textTertiary }
                        Image {
                            id: artwork
                            anchors.fill: parent
                            source: songCard.real ? modelData.artworkUrl : ""
                            visible: status === Image.Ready
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }
                        Rectangle {
                            visible: songCard.real
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 48
                            gradient: Gradient {
                                GradientStop { position: 0.0; color: "transparent" }
                                GradientStop { position: 1.0; color: "#E6000000" }
                            }
                        }
                        Row {
                            visible: songCard.real
                            anchors.horizontalCenter: parent.horizontalCenter
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 8
                            spacing: 16
                            Rectangle {
                                width: views.implicitWidth + 12; height: 22; radius: 11; color: "#8C000000"
                                Text { id: views; anchors.centerIn: parent; text: "▶ " + (songCard.real ? modelData.views : ""); color: "white"; font.pixelSize: 11 }
                            }
                            Rectangle {
                                width: likes.implicitWidth + 12; height: 22; radius: 11; color: "#8C000000"
                                Text { id: likes; anchors.centerIn: parent; text: "♥ " + (songCard.real ? modelData.likes : ""); color: "white"; font.pixelSize: 11 }
                            }
                        }
                    }
                    Rectangle {
                        x: 6
                        anchors.top: art.bottom
                        anchors.topMargin: 6
                        width: parent.width - 12
                        height: label.implicitHeight + 8
                        radius: 8
                        visible: songCard.real
                        color: AppThemeService.isLightMode ? "#B3FFFFFF" : "#66000000"
                        border.color: ZqDtColors.border
                        Column {
                            id: label
                            x: 8
                            y: 4
                            width: parent.width - 16
                            Text { width: parent.width; text: songCard.real ? modelData.title : ""; elide: Text.ElideRight; font.family: "Urbanist"; font.pixelSize: 13; font.bold: true; color: ZqDtColors.textPrimary }
                            Text { width: parent.width; visible: text.length > 0; text: songCard.real ? modelData.artist : ""; elide: Text.ElideRight; font.pixelSize: 11; color: ZqDtColors.textSecondary }
                        }
                    }
                    ZqPressArea { anchors.fill: parent; name: songCard.real ? "Play " + modelData.title : ""; enabled: songCard.real; onClicked: music.play(modelData.id) }
                }
            }
        }
        ZqSpinner {
            objectName: "profileMusicMore"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: music.view === "grid" && music.loading
            color: ZqDtColors.accent
        }
        Item { width: 1; height: 32 }
    }
}
