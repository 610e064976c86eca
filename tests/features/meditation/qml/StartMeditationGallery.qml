import QtQuick
import Quarnhold

// The start card on the dashboard's background.
Item {
    width: 480
    height: 230

    ThemedBackground {}

    Column {
        y: 24
        width: parent.width
        spacing: 24
        StartMeditationWidget { width: parent.width }
    }
}
