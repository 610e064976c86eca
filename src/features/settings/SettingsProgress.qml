import QtQuick
import QtQuick.Controls
import Quarnhold

// A modal progress box that neither Escape nor a click beside it closes.
Popup {
    id: progress
    PopupNode { popup: progress; name: progress.text }
    property string text: ""
    property color spinnerColor: "white"
    parent: Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    modal: true
    dim: true
    padding: 24
    closePolicy: Popup.NoAutoClose
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle { radius: 16; color: "#212121" }
    contentItem: Row {
        spacing: 14
        ZqSpinner {
            width: 28
            height: 28
            color: progress.spinnerColor
            stroke: 3
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            visible: progress.text !== ""
            text: progress.text
            color: "white"
            font.family: ZqDtText.body.family
            font.pixelSize: 15
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
