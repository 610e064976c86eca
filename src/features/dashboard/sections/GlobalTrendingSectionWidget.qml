import QtQuick
import Quarnhold

// "Global Trending": recommended songs three to a column, each with its live counts.
Item {
    id: section
    objectName: "globalTrendingSection"
    implicitHeight: 300

    GlobalTrendingSectionState { id: trending }

    DashboardStates {
        anchors.fill: parent
        visible: trending.loading || trending.count === 0
        loading: trending.loading
        icon: "trending_up"
        message: "No trending content yet"
    }

    ListView {
        objectName: "trendingStrip"
        anchors.fill: parent
        visible: !trending.loading && trending.count > 0
        orientation: ListView.Horizontal
        leftMargin: 16
        rightMargin: 16
        spacing: 10
        clip: true
        model: trending.columnCount
        delegate: Column {
            id: column
            required property int index
            width: 220
            spacing: 8
            Repeater {
                model: Math.min(3, trending.count - column.index * 3)
                delegate: GlassCard {
                    id: card
                    required property int index
                    readonly property int position: column.index * 3 + index
                    readonly property var row: { trending.revision; return trending.itemAt(position) }
                    objectName: "trendingCard_" + position
                    width: 220
                    height: 92
                    radius: 12
                    Component.onCompleted: trending.watch(position)
                    Row {
                        anchors.fill: parent
                        spacing: 10
                        Rectangle {
                            width: 80
                            height: parent.height
                            radius: 12
                            clip: true
                            color: AppThemeService.cardColor
                            MaterialIcon { anchors.centerIn: parent; name: "music_note"; size: 30; color: AppThemeService.mutedIconColor; visible: art.status !== Image.Ready }
                            Image {
                                id: art
                                anchors.fill: parent
                                source: card.row.artworkUrl || ""
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                                sourceSize.width: 240
                            }
                        }
                        Column {
                            width: parent.width - 100
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            Text {
                                width: parent.width
                                text: card.row.title || ""
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                font.bold: true
                                color: AppThemeService.textPrimary
                            }
                            Text {
                                width: parent.width
                                visible: (card.row.artist || "") !== ""
                                text: card.row.artist || ""
                                elide: Text.ElideRight
                                font.pixelSize: 11
                                color: AppThemeService.textSecondary
                            }
                            Flow {
                                width: parent.width
                                spacing: 8
                                Repeater {
                                    model: [["play_circle_outline", card.row.plays], ["favorite_border", card.row.likes], ["chat_bubble_outline", card.row.comments]]
                                    delegate: Row {
                                        required property var modelData
                                        spacing: 3
                                        MaterialIcon { anchors.verticalCenter: parent.verticalCenter; name: modelData[0]; size: 13; color: AppThemeService.textSecondary }
                                        Text { anchors.verticalCenter: parent.verticalCenter; text: modelData[1] || "0"; font.pixelSize: 11; color: AppThemeService.textSecondary }
                                    }
                                }
                            }
                        }
                    }
                    ZqPressArea { name: "Play " + (card.row.title || ""); anchors.fill: parent; onClicked: trending.play(card.position) }
                }
            }
        }
    }
}
