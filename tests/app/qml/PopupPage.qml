import QtQuick
import QtQuick.Controls
import Quarnhold

// A page that opens a modal sheet in the window's popup layer, as the chat settings sheet does,
// with the app's messages drawn inside it.
Item {
    objectName: "popupPage"
    Popup {
        id: sheet
        objectName: "pagePopup"
        parent: Overlay.overlay
        modal: true
        visible: true
        x: 20
        y: 40
        width: parent ? parent.width - 40 : 400
        height: parent ? parent.height - 40 : 400
        PopupMessages { popup: sheet }
    }
}
