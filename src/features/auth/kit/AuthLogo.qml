import QtQuick
import Quarnhold

// The brand mark in its circle.
Rectangle {
    objectName: "authLogo"
    property real size: 96
    width: size
    height: size
    radius: size / 2
    color: AppColors.buttonColor
    Text {
        anchors.centerIn: parent
        text: "Q"
        color: "white"
        font.pixelSize: parent.size / 2
        font.bold: true
    }
}
