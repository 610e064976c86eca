import QtQuick
import Quarnhold

// The hero of the videos home: the first loop large, its creator and headline, "Play" and "Info".
Item {
    id: hero
    required property var item
    signal play()
    clip: true

    Rectangle { anchors.fill: parent; color: "#1E1E22" }
    Image {
        anchors.fill: parent
        source: hero.item.thumbnailUrl || ""
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: Math.max(400, Math.min(960, Math.round(hero.width * Screen.devicePixelRatio)))
        asynchronous: true
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.15) }
            GradientStop { position: 0.55; color: "transparent" }
            GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.85) }
        }
    }
    Column {
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        anchors.margins: 20
        spacing: 10
        Row {
            spacing: 8
            visible: (hero.item.creatorName || "") !== "" && hero.item.creatorName !== "Anonymous"
            Rectangle {
                width: 28; height: 28; radius: 14; color: "#333"
                clip: true
                Image { anchors.fill: parent; source: hero.item.creatorPicture || ""; fillMode: Image.PreserveAspectCrop; visible: status === Image.Ready }
            }
            Text { text: hero.item.creatorName || ""; color: "white"; font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
        }
        Text {
            objectName: "videosHeroHeadline"
            width: parent.width
            text: hero.item.description || ""
            color: "white"
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.WordWrap
            font.family: "Poppins"; font.pixelSize: 24; font.weight: Font.Bold
        }
        Text {
            visible: (hero.item.views || 0) > 0
            text: ReelText.formatCount(hero.item.views || 0) + " views"
            color: Qt.rgba(1, 1, 1, 0.8)
            font.family: "Poppins"; font.pixelSize: 12
        }
        Rectangle {
            objectName: "videosHeroPlay"
            width: playRow.width + 40; height: 42; radius: 21
            color: "white"
            Row {
                id: playRow
                anchors.centerIn: parent
                spacing: 6
                MaterialIcon { name: "play_arrow"; size: 22; color: "black"; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Play"; color: "black"; font.family: "Poppins"; font.pixelSize: 15; font.weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
            }
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: hero.play() }
        }
    }
}
