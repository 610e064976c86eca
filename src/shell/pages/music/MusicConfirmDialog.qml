import QtQuick
import QtQuick.Controls
import Quarnhold

// A question or a result: a heading, a sentence, an optional cancel and one filled button.
Popup {
    id: dialog
    focus: true
    property string heading
    property string message
    PopupNode { popup: dialog; name: dialog.heading; description: dialog.message }
    property string cancelLabel
    property string confirmLabel
    signal confirmed()

    parent: Overlay.overlay
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    width: Math.min(420, (parent ? parent.width : 420) - 48)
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
        spacing: 14
        Text { objectName: dialog.objectName + "Heading"; text: dialog.heading; Accessible.role: Accessible.Heading; Accessible.name: text; font: ZqDtText.title.font; color: ZqDtText.title.color }
        Text {
            objectName: dialog.objectName + "Message"
            width: parent.width
            wrapMode: Text.Wrap
            text: dialog.message
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font: ZqDtText.body.font
            color: ZqDtColors.textSecondary
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            ZqGhostButton {
                objectName: dialog.objectName + "Cancel"
                visible: dialog.cancelLabel !== ""
                label: dialog.cancelLabel
                action: () => dialog.close()
            }
            ZqButton {
                objectName: dialog.objectName + "Confirm"
                label: dialog.confirmLabel
                action: () => { dialog.close(); dialog.confirmed() }
            }
        }
    }
}
