import QtQuick
import Qt5Compat.GraphicalEffects
import Quarnhold

// One tile of a videos-home row: the picture, a play badge, the view count and the scene text.
Item {
    id: tile
    objectName: "videoTile_" + loopId
    required property string loopId
    required property string thumbnailUrl
    required property string sceneText
    required property int views
    property real tileWidth: 122
    property real tileHeight: 216.9
    property bool light: false
    property color ink: "white"
    signal open()

    Item {
        x: 2
        width: tile.tileWidth
        height: tile.tileHeight
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: tile.light ? "#E3E5EA" : "#2A2A2E"
            visible: picture.status !== Image.Ready
        }
        Image {
            id: picture
            anchors.fill: parent
            source: tile.thumbnailUrl
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: Math.max(240, Math.min(520, Math.round(tile.tileWidth * Screen.devicePixelRatio)))
            asynchronous: true
            visible: status === Image.Ready
            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
            layer.effect: OpacityMask {
                maskSource: Rectangle { width: tile.tileWidth; height: tile.tileHeight; radius: 10 }
            }
        }
        Rectangle {
            anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
            height: 56
            radius: 10
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.6) }
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: 38; height: 38; radius: 19
            color: Qt.rgba(0, 0, 0, 0.45)
            border.color: Qt.rgba(1, 1, 1, 0.5); border.width: 1
            MaterialIcon { anchors.centerIn: parent; name: "play_arrow"; size: 22; color: "white" }
        }
        Row {
            visible: tile.views > 0
            x: 8; anchors.bottom: parent.bottom; anchors.bottomMargin: 8
            spacing: 3
            MaterialIcon { name: "visibility"; size: 13; color: "white"; anchors.verticalCenter: parent.verticalCenter }
            Text { text: ReelText.formatCount(tile.views); color: "white"; font.family: "Poppins"; font.pixelSize: 11; anchors.verticalCenter: parent.verticalCenter }
        }
        ZqPressArea { name: "Open the video"; anchors.fill: parent; onClicked: tile.open() }
    }
    Text {
        x: 2; y: tile.tileHeight + 6
        width: tile.tileWidth
        visible: tile.sceneText.length > 0
        text: tile.sceneText
        maximumLineCount: 2
        wrapMode: Text.WordWrap
        elide: Text.ElideRight
        color: tile.ink
        font.family: "Poppins"; font.pixelSize: 12
    }
}
