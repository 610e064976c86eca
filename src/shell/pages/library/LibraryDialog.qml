import QtQuick
import QtQuick.Controls
import Quarnhold

// A modal dialog on the panel background with a title; its content goes below the title.
Popup {
    id: root
    focus: true
    property string title: ""
    PopupNode { popup: root; name: root.title }
    property bool closableOutside: true
    default property alias body: holder.data
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(560, (parent ? parent.width : 600) - 48)
    modal: true
    padding: 24
    closePolicy: closableOutside ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose
    Overlay.modal: Rectangle { color: "#80000000" }
    background: Rectangle { color: ZqDtColors.panelBg; radius: 14; border.width: 1; border.color: ZqDtColors.border }
    contentItem: Column {
        spacing: 14
        Text {
            width: parent.width
            text: root.title
            wrapMode: Text.Wrap
            font: ZqDtText.title.font
            color: ZqDtText.title.color
        }
        Item {
            id: holder
            width: parent.width
            implicitHeight: childrenRect.height
            height: childrenRect.height
        }
    }
}
