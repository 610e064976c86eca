import QtQuick
import QtQuick.Controls
import Quarnhold

// A question with two answers. Closing it any other way answers no.
Popup {
    id: dialog
    focus: true
    property string heading: ""
    property string message: ""
    PopupNode { popup: dialog; name: dialog.heading; description: dialog.message }
    property string cancelLabel: "Cancel"
    property string confirmLabel: "OK"
    property color cancelColor: ZqDtColors.textSecondary
    property color confirmColor: ZqDtColors.accent
    signal answered(bool yes)

    property bool _answer: false
    onOpened: _answer = false
    onClosed: answered(_answer)

    parent: Overlay.overlay
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    width: Math.min(400, (parent ? parent.width : 400) - 48)
    modal: true
    dim: true
    padding: 22
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 20
        color: ZqDtColors.elevatedBg
        border.width: 1
        border.color: ZqDtColors.border
    }

    contentItem: Column {
        spacing: 14
        Text {
            text: dialog.heading
            Accessible.role: Accessible.Heading
            Accessible.name: text
            font: ZqDtText.title.font
            color: ZqDtText.title.color
        }
        Text {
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
            ZqHoverable {
                accessibleName: dialog.cancelLabel
                objectName: dialog.objectName + "Cancel"
                radius: 8
                implicitWidth: cancelText.implicitWidth + 28
                implicitHeight: 34
                action: () => { dialog._answer = false; dialog.close() }
                Text {
                    id: cancelText
                    anchors.centerIn: parent
                    text: dialog.cancelLabel
                    font.family: "Urbanist"
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: dialog.cancelColor
                }
            }
            ZqHoverable {
                accessibleName: dialog.confirmLabel
                objectName: dialog.objectName + "Confirm"
                radius: 8
                implicitWidth: confirmText.implicitWidth + 28
                implicitHeight: 34
                action: () => { dialog._answer = true; dialog.close() }
                Rectangle { anchors.fill: parent; radius: 8; color: dialog.confirmColor; opacity: 0.9 }
                Text {
                    id: confirmText
                    anchors.centerIn: parent
                    text: dialog.confirmLabel
                    font.family: "Urbanist"
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: "white"
                }
            }
        }
    }
}
