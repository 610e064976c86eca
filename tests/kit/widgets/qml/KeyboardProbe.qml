import QtQuick
import Quarnhold

// A page taller than its window, two pages to switch between, and the keyboard follower.
Item {
    id: probe
    width: 300
    height: 200
    property int current: 0
    property bool showCard: true

    ZqKeyboardFocus {
        objectName: "follower"
        home: probe.current === 0 ? first : second
    }
    Item {
        id: first
        objectName: "firstPage"
        anchors.fill: parent
        visible: probe.current === 0
        Flickable {
            objectName: "scroller"
            anchors.fill: parent
            contentHeight: column.height
            clip: true
            Column {
                id: column
                width: parent.width
                Repeater {
                    model: 12
                    delegate: ZqHoverable {
                        required property int index
                        objectName: "row_" + index
                        accessibleName: "Row " + index
                        width: 300
                        height: 50
                        action: () => {}
                    }
                }
            }
        }
    }
    Item {
        id: second
        objectName: "secondPage"
        anchors.fill: parent
        visible: probe.current === 1
        ZqHoverable {
            objectName: "secondFirst"
            accessibleName: "First of the second page"
            width: 100
            height: 30
            action: () => {}
        }
        // The card that goes once answered; the field that is the page's keyboard home.
        ZqHoverable {
            objectName: "card"
            visible: probe.showCard
            accessibleName: "Answer"
            y: 40
            width: 100
            height: 30
            action: () => { probe.showCard = false }
        }
        TextInput {
            objectName: "composer"
            property bool keyboardHome: true
            y: 80
            width: 200
            height: 30
        }
    }
}
