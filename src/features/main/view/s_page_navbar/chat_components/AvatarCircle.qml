import QtQuick
import Quarnhold

// An avatar's round picture; a person icon while there is none or it fails to load.
Rectangle {
    id: circle
    property real size: 40
    property string source: ""
    width: size
    height: size
    radius: size / 2
    color: AppThemeService.cardColor
    clip: true
    MaterialIcon {
        anchors.centerIn: parent
        visible: picture.status !== Image.Ready
        name: "person"
        size: circle.size * 0.5
        color: AppThemeService.isLightMode ? "#78787F" : "#9B9B9B"
    }
    Image {
        id: picture
        anchors.fill: parent
        source: circle.source
        visible: status === Image.Ready
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
}
