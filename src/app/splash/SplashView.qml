import QtQuick

// The splash: the still picture on the splash colour while its controller chooses the first
// screen. No controls, no text.
Rectangle {
    objectName: "splashView"
    color: "#010413"

    // Fitted here and cropped (to nothing) by the image, rather than fitted by the image: the
    // intro's pages crop the same picture, and the same fill mode lets them share this
    // decoded picture and its texture instead of loading a second copy.
    Image {
        objectName: "splashPicture"
        readonly property real fit: implicitWidth > 0 && implicitHeight > 0
            ? Math.min(parent.width / implicitWidth, parent.height / implicitHeight) : 0
        width: implicitWidth * fit
        height: implicitHeight * fit
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        source: "qrc:/assets/images/SplashBackground_v2.jpg"
        fillMode: Image.PreserveAspectCrop
    }
}
