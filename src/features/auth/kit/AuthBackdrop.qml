import QtQuick
import Quarnhold

// The sign-in backdrop: a light gradient, or the background picture under a dark veil.
Item {
    id: root
    objectName: "authBackdrop"
    readonly property bool light: AppThemeService.isLightMode
    readonly property var palette: AuthPalette.of(light)
    // Light has three stops and dark four; the last one repeats to fill the fourth.
    function stop(i) { return palette.stops[Math.min(i, palette.stops.length - 1)] }

    Image {
        objectName: "authBackdropPicture"
        anchors.fill: parent
        visible: root.palette.picture !== ""
        source: root.palette.picture
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
    Rectangle {
        objectName: "authBackdropGradient"
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: root.stop(0).position; color: root.stop(0).color }
            GradientStop { position: root.stop(1).position; color: root.stop(1).color }
            GradientStop { position: root.stop(2).position; color: root.stop(2).color }
            GradientStop { position: root.stop(3).position; color: root.stop(3).color }
        }
    }
}
