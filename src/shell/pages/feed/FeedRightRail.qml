import QtQuick
import QtQuick.Controls
import Quarnhold

// The feed page's right rail: a search box that opens the command palette, trending music,
// avatars to follow and a short footer.
Rectangle {
    id: rail
    objectName: "feedRightRail"
    width: 340
    color: "transparent"

    FeedRightRailState { id: railState; objectName: "feedRailState" }

    Rectangle { width: 1; height: parent.height; color: ZqDtColors.border }

    Flickable {
        anchors.fill: parent
        anchors.leftMargin: 17
        anchors.rightMargin: 20
        anchors.topMargin: 16
        contentHeight: column.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: parent.width
            spacing: 16

            ZqHoverable {
                accessibleName: "Search Quarnhold"
                objectName: "feedRailSearch"
                width: parent.width
                height: 38
                radius: 8
                action: () => ZqCommandPalette.show()
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    z: -1
                    color: ZqDtColors.inputBg
                    border.color: ZqDtColors.border
                }
                ZqGlyph { x: 12; anchors.verticalCenter: parent.verticalCenter; name: "search"; size: 18; color: ZqDtColors.textTertiary }
                Text {
                    x: 38
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Search Quarnhold"
                    font: ZqDtText.body.font
                    color: ZqDtColors.textTertiary
                }
                Text {
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: ZqShortcutLabel.of("Ctrl K")
                    font.family: ZqDtText.caption.family
                    font.pixelSize: ZqDtText.caption.size
                    font.weight: Font.DemiBold
                    color: ZqDtColors.textTertiary
                }
            }

            FeedRailCard {
                objectName: "feedRailMusic"
                width: parent.width
                title: "Trending Music"
                loading: railState.loading
                empty: railState.music.length === 0
                emptyText: "No trending tracks yet."
                onShowMore: railState.showMoreMusic()
                Repeater {
                    model: railState.music
                    delegate: ZqHoverable {
                        accessibleName: modelData.title
                        required property var modelData
                        width: parent ? parent.width : 0
                        height: 52
                        radius: 8
                        action: () => railState.play(modelData.musicId)
                        Rectangle {
                            id: art
                            x: 4
                            anchors.verticalCenter: parent.verticalCenter
                            width: 40
                            height: 40
                            radius: 6
                            color: ZqDtColors.elevatedBg
                            clip: true
                            ZqGlyph { anchors.centerIn: parent; visible: modelData.artworkUrl.length === 0 || cover.status === Image.Error; name: "music_note"; size: 18; color: ZqDtColors.textSecondary }
                            Image { id: cover; anchors.fill: parent; source: modelData.artworkUrl; asynchronous: true; fillMode: Image.PreserveAspectCrop; visible: status === Image.Ready }
                        }
                        Column {
                            anchors.left: art.right
                            anchors.leftMargin: 10
                            anchors.right: playButton.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            Text { width: parent.width; text: modelData.title; elide: Text.ElideRight; font: ZqDtText.bodyStrong.font; color: ZqDtColors.textPrimary }
                            Text { width: parent.width; text: modelData.subtitle; elide: Text.ElideRight; font: ZqDtText.caption.font; color: ZqDtColors.textSecondary }
                        }
                        ZqIconButton {
                            id: playButton
                            readonly property bool pauses: railState.showsPause(railState.currentMusicId, railState.playerPlaying, modelData.musicId)
                            objectName: "feedRailPlay_" + modelData.musicId
                            anchors.right: parent.right
                            anchors.rightMargin: 4
                            anchors.verticalCenter: parent.verticalCenter
                            size: 28
                            iconSize: 18
                            icon: pauses ? "pause_rounded" : "play_arrow_rounded"
                            tooltip: railState.playTooltip(pauses)
                            accessibleName: "Play " + modelData.title
                            checkable: true
                            checked: pauses
                            action: () => railState.playButton(modelData.musicId)
                        }
                    }
                }
            }

            FeedRailCard {
                objectName: "feedRailAvatars"
                width: parent.width
                title: "Who to follow"
                loading: railState.loading
                empty: railState.avatars.length === 0
                emptyText: "We'll surface avatars to follow as you use Quarnhold."
                onShowMore: railState.showMoreAvatars()
                Repeater {
                    model: railState.avatars
                    delegate: ZqHoverable {
                        id: avatarRow
                        accessibleName: modelData.name
                        required property var modelData
                        required property int index
                        objectName: "feedRailAvatar_" + index
                        width: parent ? parent.width : 0
                        height: 50
                        radius: 8
                        action: () => railState.viewAvatar(index)
                        Rectangle {
                            id: face
                            x: 4
                            anchors.verticalCenter: parent.verticalCenter
                            width: 38
                            height: 38
                            radius: 19
                            color: ZqDtColors.elevatedBg
                            border.color: ZqDtColors.border
                            clip: true
                            ZqGlyph { anchors.centerIn: parent; visible: modelData.imageUrl.length === 0; name: "person_rounded"; size: 18; color: ZqDtColors.textSecondary }
                            Image { anchors.fill: parent; anchors.margins: 1; source: modelData.imageUrl; asynchronous: true; fillMode: Image.PreserveAspectCrop }
                        }
                        ZqGhostButton {
                            id: viewButton
                            objectName: "feedRailAvatarView_" + avatarRow.index
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            label: "View"
                            accessibleName: "View " + avatarRow.modelData.name
                            action: () => railState.viewAvatar(avatarRow.index)
                        }
                        Column {
                            anchors.left: face.right
                            anchors.leftMargin: 10
                            anchors.right: viewButton.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            Text { width: parent.width; text: modelData.name; elide: Text.ElideRight; font: ZqDtText.bodyStrong.font; color: ZqDtColors.textPrimary }
                            Text { width: parent.width; text: modelData.subtitle; elide: Text.ElideRight; font: ZqDtText.caption.font; color: ZqDtColors.textSecondary }
                        }
                    }
                }
            }

            // The footer sits 20 below the cards, not the column's 16.
            Item { width: 1; height: 4 }
            Text {
                objectName: "feedRailFooter"
                width: parent.width
                wrapMode: Text.Wrap
                lineHeight: 1.5
                text: "Published journal entries from avatars across Quarnhold. Publish your own from an entry to join the conversation."
                font: ZqDtText.caption.font
                color: ZqDtColors.textSecondary
            }
        }
    }
}
