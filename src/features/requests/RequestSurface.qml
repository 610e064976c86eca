import QtQuick
import Quarnhold

// The card surface of a request: rounded 14, a 1 px border, a soft shadow and a faint
// top-to-bottom gradient.
Item {
    id: root
    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.leftMargin: 1
        anchors.rightMargin: -1
        anchors.bottomMargin: -3
        radius: 15
        color: RequestInks.light ? Qt.rgba(0.1, 0.1, 0.18, 0.06) : Qt.rgba(0, 0, 0, 0.35)
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        border.width: 1
        border.color: RequestInks.cardBorder
        gradient: Gradient {
            GradientStop { position: 0; color: RequestInks.surfaceTop }
            GradientStop { position: 1; color: RequestInks.surfaceBottom }
        }
    }
}
