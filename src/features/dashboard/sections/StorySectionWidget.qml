import QtQuick
import Quarnhold

// One of the dashboard's story shelves: characters ("characters") or scenes ("scenes"). Cards
// about two to a window width; a tap opens the card's detail drawer.
Item {
    id: section
    required property string kind
    required property var source
    readonly property bool characters: kind === "characters"
    objectName: "storySection_" + kind
    implicitHeight: section.source.cards.length > 0 ? 260 : 240

    DashboardStates {
        anchors.fill: parent
        visible: section.source.cards.length === 0
        loading: section.source.loading
        icon: section.characters ? "person" : "theater_comedy"
        message: section.characters ? "No characters available" : "No scenarios available"
    }

    ListView {
        objectName: "storyStrip_" + section.kind
        anchors.fill: parent
        visible: section.source.cards.length > 0
        orientation: ListView.Horizontal
        spacing: 8
        leftMargin: 16
        rightMargin: 16
        clip: true
        model: section.source.cards
        delegate: GlassCard {
            id: card
            required property var modelData
            required property int index
            objectName: "storyCard_" + section.kind + "_" + index
            width: Math.max(120, (Window.width > 0 ? Math.min(Window.width, section.width) : section.width) / 2 - 20)
            height: 256
            radius: 12
            Column {
                width: parent.width
                spacing: 3
                Rectangle {
                    width: parent.width
                    height: 160
                    radius: 12
                    color: "#303030"
                    clip: true
                    MaterialIcon {
                        anchors.centerIn: parent
                        visible: picture.status !== Image.Ready && picture.status !== Image.Loading
                        name: section.characters ? "person" : "theater_comedy"
                        size: 44
                        color: "#9e9e9e"
                    }
                    Rectangle { anchors.fill: parent; radius: 12; visible: picture.status === Image.Loading; color: AppThemeService.cardColor }
                    Image {
                        id: picture
                        anchors.fill: parent
                        source: card.modelData.imageUrl || ""
                        fillMode: Image.PreserveAspectCrop
                        verticalAlignment: section.characters ? Image.AlignTop : Image.AlignVCenter
                        asynchronous: true
                        sourceSize.width: 480
                        visible: status === Image.Ready
                        opacity: status === Image.Ready ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 180 } }
                    }
                }
                Column {
                    x: 7
                    width: parent.width - 14
                    spacing: 2
                    Text { width: parent.width; text: card.modelData.title; elide: Text.ElideRight; font.pixelSize: 14; font.bold: true; color: AppThemeService.textPrimary }
                    Text {
                        width: parent.width
                        visible: section.characters && text !== ""
                        text: card.modelData.tagline || ""
                        elide: Text.ElideRight
                        font.pixelSize: 9
                        color: AppThemeService.textSecondary
                    }
                    Text {
                        width: parent.width
                        visible: text !== ""
                        text: card.modelData.description || ""
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        color: AppThemeService.textSecondary
                    }
                    Text {
                        width: parent.width
                        visible: !section.characters && (card.modelData.description || "") === "" && text !== ""
                        text: card.modelData.summary || ""
                        elide: Text.ElideRight
                        font.pixelSize: 9
                        color: AppThemeService.textSecondary
                    }
                    Row {
                        spacing: 10
                        Row {
                            spacing: 3
                            MaterialIcon { anchors.verticalCenter: parent.verticalCenter; name: "favorite"; size: 13; color: AppThemeService.textSecondary }
                            Text { text: card.modelData.likes; font.pixelSize: 11; color: AppThemeService.textSecondary }
                        }
                        Row {
                            spacing: 3
                            MaterialIcon { anchors.verticalCenter: parent.verticalCenter; name: "chat_bubble"; size: 13; color: AppThemeService.textSecondary }
                            Text { text: card.modelData.interactions; font.pixelSize: 11; color: AppThemeService.textSecondary }
                        }
                    }
                }
            }
            ZqPressArea { name: card.modelData.title; anchors.fill: parent; onClicked: section.source.openCard(card.index) }
        }
    }
}
