import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// A scrolling page with text boxes in its way: a bare one, as the avatar editor has, and one
// in a ScrollView of its own, as the character editor has, and one whose lines overflow its box.
Flickable {
    objectName: "wheelPage"
    width: 400
    height: 300
    contentHeight: column.height
    boundsBehavior: Flickable.StopAtBounds
    Column {
        id: column
        width: parent.width
        Rectangle { objectName: "wheelAbove"; width: 400; height: 100; color: "grey" }
        AppTextArea { objectName: "wheelField"; width: 400; height: 104; text: "Walks the city at night." }
        ScrollView {
            width: 400
            height: 84
            AppTextArea { objectName: "wheelBoxed"; text: "Paints the harbour." }
        }
        ScrollView {
            objectName: "wheelLongBox"
            width: 400
            height: 84
            AppTextArea { objectName: "wheelLong"; text: "One\nTwo\nThree\nFour\nFive\nSix\nSeven\nEight" }
        }
        Rectangle { width: 400; height: 900; color: "grey" }
    }
}
