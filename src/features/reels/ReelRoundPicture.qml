import QtQuick
import Quarnhold

// A person's picture over a dark grey disc; the person symbol when there is no picture or it
// failed to load.
Rectangle {
    id: round
    property string source: ""
    property real iconSize: width * 0.55
    property color iconColor: "white"
    radius: width / 2
    color: "#424242"
    clip: true

    Image {
        id: picture
        anchors.fill: parent
        source: round.source
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        visible: round.source !== "" && status === Image.Ready
    }
    MaterialIcon {
        anchors.centerIn: parent
        name: "person"; size: round.iconSize; color: round.iconColor
        visible: round.source === "" || picture.status === Image.Error
    }
}
