import QtQuick
import Quarnhold

// The splash: the still picture on the splash colour while its controller chooses the first
// screen. No controls, no text that shows.
Rectangle {
    objectName: "splashView"
    color: "#010413"

    // The intro's kinds of drawing (rounded and graded fills, a glow, text), drawn once the
    // splash has faded in and hidden under its picture. A software rasteriser compiles each
    // pipeline the first time it draws it, which held the intro's first frame back by about
    // 80 ms; the splash waits for the session anyway.
    Timer {
        interval: 600
        running: true
        onTriggered: warmDrawing.active = true
    }
    Loader {
        id: warmDrawing
        objectName: "splashWarmDrawing"
        active: false
        anchors.centerIn: parent
        width: 8
        height: 8
        sourceComponent: Item {
            Accessible.ignored: true
            Rectangle { anchors.fill: parent; radius: 4; color: "#9aa0ad" }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0.45; color: "transparent" }
                    GradientStop { position: 1.0; color: "black" }
                }
            }
            RadialGlow { anchors.fill: parent; color: "#ffffff" }
            Text { text: "a"; color: "white"; font.pixelSize: 8; Accessible.ignored: true }
        }
    }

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
