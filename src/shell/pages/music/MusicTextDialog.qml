import QtQuick
import QtQuick.Controls
import Quarnhold

// A small dialog asking for one line of text (a song's title, a playlist's name): Cancel, or
// the confirm button / Enter with the text trimmed.
Popup {
    id: dialog
    focus: true
    property string heading
    PopupNode { popup: dialog; name: dialog.heading }
    property string fieldLabel
    property string confirmLabel
    signal accepted(string text)

    function show(initial) {
        field.text = initial
        visible = true
        field.forceInputFocus()
    }
    function accept() {
        const text = field.text.trim()
        close()
        accepted(text)
    }

    parent: Overlay.overlay
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    width: Math.min(400, (parent ? parent.width : 400) - 48)
    modal: true
    dim: true
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 12
        color: ZqDtColors.elevatedBg
        border.width: 1
        border.color: ZqDtColors.border
    }
    contentItem: Column {
        spacing: 12
        Text { text: dialog.heading; Accessible.role: Accessible.Heading; Accessible.name: text; font: ZqDtText.title.font; color: ZqDtText.title.color }
        Text { text: dialog.fieldLabel; font: ZqDtText.label.font; color: ZqDtText.label.color }
        ZqTextField {
            id: field
            objectName: dialog.objectName + "Field"
            width: parent.width
            // Its label above is read as its name.
            hint: dialog.fieldLabel
            icon: "edit_rounded"
            onSubmitted: dialog.accept()
            onTextChanged: if (text.length > 120) text = text.slice(0, 120)
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            ZqGhostButton { objectName: dialog.objectName + "Cancel"; label: "Cancel"; action: () => dialog.close() }
            ZqButton { objectName: dialog.objectName + "Confirm"; label: dialog.confirmLabel; action: () => dialog.accept() }
        }
    }
}
