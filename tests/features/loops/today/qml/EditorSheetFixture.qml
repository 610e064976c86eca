import QtQuick
import QtQuick.Controls
import Quarnhold

// The card editor over a window of the smallest size the app is laid out for.
ApplicationWindow {
    id: window
    width: 1000
    height: 700
    visible: true

    // The page under the title bar, as the app lays it out.
    Item {
        y: 44
        width: 1000
        height: 656
        LoopEditorSheet {
            id: sheet
            objectName: "sheet"
        }
    }
    function openNew() { return sheet.openOn("") }
}
