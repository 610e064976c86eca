import QtQuick
import Quarnhold

// The square player of a music post: artwork with play and pause, the song's line, a seek bar
// and "Open". It plays through the app's one music player and mirrors it.
Item {
    id: root
    objectName: "feedMusicPlayer"
    property alias audioUrl: music.audioUrl
    property alias coverUrl: music.coverUrl
    property alias title: music.title
    property alias artist: music.artist
    property alias postId: music.postId
    property alias durationMs: music.inputDurationMs
    property alias sourceMusicId: music.sourceMusicId
    property alias avatarId: music.avatarId
    property alias detailMode: music.detailMode
    property alias autoPauseWhenHidden: music.autoPauseWhenHidden
    // The card's visible share (0 to 1) and whether its page is the top one.
    property real share: 0
    readonly property alias player: music

    implicitHeight: detailMode ? width : Math.min(width, 400)

    FeedMusicPlayerState {
        id: music
        objectName: "feedMusicPlayerState"
        // A covered page's list is hidden: its reports are not the person scrolling.
        onTopPage: root.visible
    }
    onShareChanged: if (music.autoPauseWhenHidden) music.visibilityChanged(share)

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: root.detailMode ? 0 : 16
        color: ZqDtColors.elevatedBg
        border.width: root.detailMode ? 0 : 1
        border.color: ZqDtColors.border
        clip: true

        Image {
            id: cover
            objectName: "feedMusicCover"
            anchors.fill: parent
            anchors.margins: frame.border.width
            source: root.coverUrl
            visible: status === Image.Ready
            asynchronous: true
            cache: true
            fillMode: Image.PreserveAspectCrop
        }
        ZqGlyph {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: -40
            visible: cover.status === Image.Error || root.coverUrl.length === 0
            name: "music_note"
            size: 56
            color: ZqDtColors.textTertiary
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: frame.border.width
            gradient: Gradient {
                GradientStop { position: 0.0; color: "transparent" }
                GradientStop { position: 0.4; color: "transparent" }
                GradientStop { position: 0.65; color: Qt.rgba(0, 0, 0, 0.3) }
                GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.85) }
            }
        }
        ZqPressArea { anchors.fill: parent; name: "Play or pause"; onClicked: music.togglePlayPause()
            // Inside the area: what lies outside it is clipped.
            ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
        }

        Rectangle {
            objectName: "feedMusicPlayButton"
            anchors.centerIn: parent
            anchors.verticalCenterOffset: -30
            width: 60
            height: 60
            radius: 30
            color: Qt.rgba(0, 0, 0, 0.55)
            border.color: Qt.rgba(1, 1, 1, 0.4)
            ZqGlyph {
                anchors.centerIn: parent
                name: music.current && music.playing ? "pause" : "play_arrow"
                size: 34
                color: "white"
            }
        }

        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 14
            spacing: 4
            Text {
                objectName: "feedMusicTitle"
                width: parent.width
                visible: text.length > 0
                text: root.title
                elide: Text.ElideRight
                font: ZqDtText.bodyStrong.font
                color: "white"
            }
            Text {
                objectName: "feedMusicArtist"
                width: parent.width
                visible: text.length > 0
                text: root.artist
                elide: Text.ElideRight
                font: ZqDtText.caption.font
                color: Qt.rgba(1, 1, 1, 0.75)
            }
            // The seek bar: drag or tap along it.
            Item {
                objectName: "feedMusicSeek"
                width: parent.width
                height: 18
                readonly property real value: dragging.pressed ? dragging.mouseX / width : music.progress
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 3
                    radius: 1.5
                    color: Qt.rgba(1, 1, 1, 0.3)
                    Rectangle {
                        width: parent.width * Math.max(0, Math.min(1, parent.parent.value))
                        height: parent.height
                        radius: 1.5
                        color: "white"
                    }
                }
                Rectangle {
                    x: parent.width * Math.max(0, Math.min(1, parent.value)) - width / 2
                    anchors.verticalCenter: parent.verticalCenter
                    width: 10
                    height: 10
                    radius: 5
                    color: "white"
                    visible: music.current
                }
                MouseArea {
                    // The seek bar's drag surface; play and pause are the controls.
                    Accessible.ignored: true
                    id: dragging
                    anchors.fill: parent
                    preventStealing: true
                    onReleased: music.seek(Math.max(0, Math.min(1, mouseX / width)))
                }
            }
            Item {
                width: parent.width
                height: 26
                Text {
                    objectName: "feedMusicPosition"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: music.positionText
                    font: ZqDtText.caption.font
                    color: Qt.rgba(1, 1, 1, 0.8)
                }
                ZqHoverable {
                    accessibleName: "Open"
                    objectName: "feedMusicOpen"
                    anchors.centerIn: parent
                    implicitWidth: openRow.implicitWidth + 16
                    implicitHeight: 26
                    radius: 13
                    action: () => music.openInFullPlayer()
                    Rectangle { anchors.fill: parent; radius: 13; color: Qt.rgba(1, 1, 1, 0.18); z: -1 }
                    Row {
                        id: openRow
                        anchors.centerIn: parent
                        spacing: 4
                        ZqGlyph { anchors.verticalCenter: parent.verticalCenter; name: "open_in_new"; size: 14; color: "white" }
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "Open"; font: ZqDtText.caption.font; color: "white" }
                    }
                }
                Text {
                    objectName: "feedMusicDuration"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: music.durationText
                    font: ZqDtText.caption.font
                    color: Qt.rgba(1, 1, 1, 0.8)
                }
            }
        }
    }
}
