import QtQuick

Item {
    MouseArea { onClicked: console.log("bare") }
    MouseArea { Accessible.ignored: true; onPressed: mouse => mouse.accepted = false }
    Item {
        Accessible.name: "Open"
        activeFocusOnTab: true
        TapHandler { onTapped: console.log("named by its item") }
    }
    MouseArea { hoverEnabled: true }
    TapHandler { acceptedButtons: Qt.BackButton; onTapped: console.log("the mouse's back button") }
    Text {
        text: "link"
        TapHandler {
            onTapped: console.log("bare too")
        }
    }
}
