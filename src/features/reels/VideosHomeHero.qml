import QtQuick
import Quarnhold

// The hero of the videos home: the first loop large, its creator, headline and synopsis, its
// views, and "My List", "Play" and "Info".
Item {
    id: hero
    required property var item
    signal play()
    signal info()
    signal creatorTapped()
    clip: true

    Rectangle { anchors.fill: parent; color: "#1E1E22" }
    Image {
        anchors.fill: parent
        source: hero.item.thumbnailUrl || ""
        fillMode: Image.PreserveAspectCrop
        verticalAlignment: Image.AlignTop
        sourceSize.width: Math.max(400, Math.min(960, Math.round(hero.width * Screen.devicePixelRatio)))
        asynchronous: true
        visible: status === Image.Ready
    }
    Rectangle {
        anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
        height: 120
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.7) }
            GradientStop { position: 1.0; color: "transparent" }
        }
    }
    Rectangle {
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        height: parent.height * 0.4
        gradient: Gradient {
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 0.62; color: Qt.rgba(0, 0, 0, 0.78) }
            GradientStop { position: 1.0; color: "black" }
        }
    }
    Column {
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        anchors.leftMargin: 20; anchors.rightMargin: 20; anchors.bottomMargin: 6
        spacing: 0
        Row {
            objectName: "videosHeroCreator"
            width: parent.width
            spacing: 12
            visible: (hero.item.creatorName || "") !== "" && hero.item.creatorName !== "Anonymous" || (hero.item.creatorPicture || "") !== ""
            Rectangle {
                visible: (hero.item.creatorPicture || "") !== ""
                width: 46; height: 46; radius: 23; color: "#333"
                border.color: Qt.rgba(1, 1, 1, 0.6); border.width: 1.5
                ReelRoundPicture { anchors.fill: parent; anchors.margins: 2; source: hero.item.creatorPicture || ""; iconSize: 24 }
                ZqPressArea { name: hero.item.creatorName || "The creator"; anchors.fill: parent; onClicked: hero.creatorTapped() }
            }
            Text {
                width: parent.width - 58
                text: hero.item.creatorName || ""
                color: "white"
                maximumLineCount: 2; wrapMode: Text.WordWrap; elide: Text.ElideRight
                font.family: "Poppins"; font.pixelSize: 16; font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Item { width: 1; height: 12; visible: parent.children[0].visible }
        Text {
            objectName: "videosHeroHeadline"
            width: parent.width
            visible: text !== ""
            text: hero.item.headline || ""
            color: "white"
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: "Poppins"; font.pixelSize: 19; font.weight: Font.ExtraBold
        }
        Item { width: 1; height: 8; visible: synopsis.visible }
        Text {
            id: synopsis
            objectName: "videosHeroSynopsis"
            width: parent.width
            visible: (hero.item.synopsis || "").trim() !== ""
            text: hero.item.synopsis || ""
            color: Qt.rgba(1, 1, 1, 0.86)
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.WordWrap
            font.family: "Poppins"; font.pixelSize: 14
        }
        Item { width: 1; height: 10; visible: views.visible }
        Text {
            id: views
            visible: (hero.item.views || 0) > 0
            text: ReelText.countOf(hero.item.views || 0, "view", "views")
            color: Qt.rgba(1, 1, 1, 0.7)
            font.family: "Poppins"; font.pixelSize: 12
        }
        Item { width: 1; height: 32 }
        Item {
            width: parent.width
            height: 48
            HeroSideAction {
                objectName: "videosHeroMyList"
                anchors.left: parent.left; anchors.verticalCenter: parent.verticalCenter
                icon: "add"; label: "My List"
            }
            Rectangle {
                objectName: "videosHeroPlay"
                anchors.centerIn: parent
                width: 136; height: 42; radius: 6
                color: "white"
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    MaterialIcon { name: "play_arrow"; size: 24; color: "black"; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: "Play"; color: "black"; font.family: "Poppins"; font.pixelSize: 15; font.weight: Font.Bold; anchors.verticalCenter: parent.verticalCenter }
                }
                ZqPressArea { name: "Play"; anchors.fill: parent; onClicked: hero.play() }
            }
            HeroSideAction {
                objectName: "videosHeroInfo"
                anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                icon: "info_outline"; label: "Info"
                onTapped: hero.info()
            }
        }
    }

    // An icon over its label, 86 wide.
    component HeroSideAction: Item {
        id: action
        property string icon
        property string label
        signal tapped()
        width: 86; height: 44
        Column {
            anchors.centerIn: parent
            spacing: 3
            MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: action.icon; size: 23; color: "white" }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: action.label; color: "white"; font.family: "Poppins"; font.pixelSize: 12 }
        }
        ZqPressArea { name: action.label; anchors.fill: parent; onClicked: action.tapped() }
    }
}
