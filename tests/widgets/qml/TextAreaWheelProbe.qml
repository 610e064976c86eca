import QtQuick
import Quarnhold

// A scrolling page with a text box in its way, as the avatar editor has.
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
        Rectangle { width: 400; height: 900; color: "grey" }
    }
}
