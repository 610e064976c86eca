import QtQuick
import Quarnhold

// A horizontal row of series posters; it takes no space when there is nothing to show.
Item {
    id: row
    property string store: "videos"
    property string avatarId: ""
    property string title: "Series"
    property color titleColor: "white"
    property real posterWidth: 122
    // A video series was installed as the feed's playlist: the host opens the feed.
    signal openFeed()
    readonly property real posterHeight: store === "music" ? posterWidth : posterWidth * 1.5
    height: controller.cards.length > 0 ? column.height : 0
    visible: controller.cards.length > 0

    SeriesRowController {
        id: controller
        store: row.store
        avatarId: row.avatarId
        Component.onCompleted: load()
        onOpenFeed: row.openFeed()
    }

    Column {
        id: column
        width: parent.width
        Item { width: 1; height: 24 }
        Text { x: 16; text: row.title; color: row.titleColor; font.family: "Poppins"; font.pixelSize: 17; font.weight: Font.Bold }
        Item { width: 1; height: 12 }
        ListView {
            width: parent.width
            height: row.posterHeight + 46
            orientation: ListView.Horizontal
            leftMargin: 8; rightMargin: 8
            clip: true
            model: controller.cards
            delegate: Item {
                id: card
                required property var modelData
                objectName: "seriesCard_" + modelData.id
                width: row.posterWidth + 4
                height: row.posterHeight + 46
                Rectangle {
                    x: 2
                    width: row.posterWidth; height: row.posterHeight; radius: 10
                    color: Qt.rgba(row.titleColor.r, row.titleColor.g, row.titleColor.b, 0.08)
                    clip: true
                    Image { id: cover; anchors.fill: parent; source: card.modelData.coverUrl; fillMode: Image.PreserveAspectCrop; asynchronous: true; sourceSize.width: Math.max(240, Math.min(520, Math.round(row.posterWidth * Screen.devicePixelRatio))) }
                    MaterialIcon { anchors.centerIn: parent; visible: card.modelData.coverUrl === "" || cover.status === Image.Error; name: card.modelData.isMusic ? "headphones" : "movie"; size: 32; color: row.titleColor }
                    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.5); visible: controller.openingId === card.modelData.id
                        ZqSpinner { anchors.centerIn: parent; width: 24; height: 24; stroke: 2.5; color: "white" }
                    }
                    ZqPressArea { name: card.modelData.title; anchors.fill: parent; onClicked: controller.open(card.modelData.id) }
                }
                Column {
                    x: 2; y: row.posterHeight + 6
                    width: row.posterWidth
                    Text { width: parent.width; text: card.modelData.title; elide: Text.ElideRight; color: row.titleColor; font.family: "Poppins"; font.pixelSize: 12; font.weight: Font.DemiBold }
                    Text { width: parent.width; visible: card.modelData.avatarName !== ""; text: card.modelData.avatarName; elide: Text.ElideRight; color: row.titleColor; opacity: 0.7; font.family: "Poppins"; font.pixelSize: 11 }
                }
            }
        }
    }
}
