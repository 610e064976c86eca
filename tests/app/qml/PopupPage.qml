import QtQuick
import QtQuick.Controls

// A page that opens a modal popup over the window, as the chat settings sheet does.
Item {
    objectName: "popupPage"
    Popup {
        objectName: "pagePopup"
        modal: true
        visible: true
        x: 0
        y: 0
        width: parent ? parent.width : 400
        height: parent ? parent.height : 400
    }
}
