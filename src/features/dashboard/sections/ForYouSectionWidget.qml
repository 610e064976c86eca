import QtQuick
import Quarnhold

// "Your Music": the current avatar's songs as large artwork cards in a sideways strip.
Item {
    id: section
    objectName: "forYouSection"
    implicitHeight: forYou.view === "cards" ? 260 : 200

    ForYouSectionState { id: forYou }

    DashboardStates {
        anchors.fill: parent
        visible: forYou.view !== "cards"
        loading: forYou.view === "loading"
        icon: "music_note"
        message: forYou.view === "login" ? "Please login to see your music" : "No music yet. Create some music to see it here!"
    }

    ListView {
        objectName: "forYouStrip"
        anchors.fill: parent
        visible: forYou.view === "cards"
        orientation: ListView.Horizontal
        spacing: 12
        leftMargin: 16
        rightMargin: 16
        clip: true
        model: forYou.cards
        delegate: GlassCard {
            id: card
            required property var modelData
            required property int index
            objectName: "forYouCard_" + index
            width: 180
            height: 252
            radius: 12
            padding: 8
            Column {
                width: parent.width
                spacing: 6
                Rectangle {
                    width: parent.width
                    height: 180
                    radius: 12
                    clip: true
                    color: AppThemeService.cardColor
                    MaterialIcon { anchors.centerIn: parent; name: "music_note"; size: 40; color: AppThemeService.mutedIconColor; visible: cover.status !== Image.Ready }
                    Image {
                        id: cover
                        anchors.fill: parent
                        source: card.modelData.artworkUrl
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        sourceSize.width: 320
                    }
                    ZqPressArea { name: "Play " + card.modelData.title; anchors.fill: parent; onClicked: forYou.play(card.index) }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 44
                        gradient: Gradient {
                            GradientStop { position: 0; color: "transparent" }
                            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.7) }
                        }
                        Rectangle {
                            objectName: "forYouPlay_" + card.index
                            anchors.left: parent.left
                            anchors.leftMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            width: playRow.implicitWidth + 14
                            height: 26
                            radius: 13
                            color: Qt.rgba(1, 1, 1, 0.22)
                            Row {
                                id: playRow
                                anchors.centerIn: parent
                                spacing: 3
                                MaterialIcon { anchors.verticalCenter: parent.verticalCenter; name: "play_arrow"; size: 18; color: "white" }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: text !== ""
                                    text: card.modelData.playText
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: "white"
                                }
                            }
                            ZqPressArea { name: "Play " + card.modelData.title; anchors.fill: parent; onClicked: forYou.play(card.index) }
                        }
                        Rectangle {
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            width: 24
                            height: 24
                            radius: 12
                            color: Qt.rgba(0, 0, 0, 0.45)
                            MaterialIcon { anchors.centerIn: parent; name: "lock_outline"; size: 14; color: "#FFC107" }
                        }
                    }
                }
                Text {
                    width: parent.width
                    text: card.modelData.title
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    font.bold: true
                    color: AppThemeService.textPrimary
                }
                Text {
                    width: parent.width
                    text: card.modelData.info
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: AppThemeService.textSecondary
                }
            }
        }
    }
}
