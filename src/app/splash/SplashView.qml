import QtQuick

// The splash: the still picture on the splash colour while its controller chooses the first
// screen. No controls, no text.
Rectangle {
    objectName: "splashView"
    color: "#010413"

    Image {
        objectName: "splashPicture"
        anchors.fill: parent
        source: "qrc:/assets/images/SplashBackground_v2.jpg"
        fillMode: Image.PreserveAspectFit
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
    }
}
