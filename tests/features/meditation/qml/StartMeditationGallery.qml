import QtQuick
import Quarnhold

// The start card on the dashboard's background, with its bundled cover and without one.
Item {
    width: 480
    height: 440

    ThemedBackground {}

    Column {
        y: 24
        width: parent.width
        spacing: 24
        StartMeditationWidget { width: parent.width }
        StartMeditationWidget { width: parent.width; cover: "qrc:/assets/images/none.jpg" }
    }
}
