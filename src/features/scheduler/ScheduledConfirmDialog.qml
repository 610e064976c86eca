import QtQuick
import QtQuick.Controls
import Quarnhold

// The question before a post action: the keep answer does nothing, the act answer closes and
// then acts. A click beside it starts nothing. A question that is itself about cancelling names
// its answers ("Keep it", "Cancel the post"), so "Cancel" never reads both ways.
Popup {
    id: dialog
    PopupNode { popup: dialog; name: dialog.question }
    objectName: "scheduledConfirmDialog"
    focus: true
    property string question: ""
    property var onConfirm: null
    property string confirmLabel: "Confirm"
    property string keepLabel: "Cancel"

    function ask(text, action, actLabel, stayLabel) {
        question = text
        onConfirm = action
        confirmLabel = actLabel || "Confirm"
        keepLabel = stayLabel || "Cancel"
        open()
    }

    parent: Overlay.overlay
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    width: 340
    modal: true
    dim: true
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // The keyboard starts on "Cancel", the answer that changes nothing, so Return alone is safe.
    onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 16
        color: AppThemeService.sheetBackground
        border.width: 1
        border.color: AppThemeService.dividerColor
    }
    contentItem: Column {
        spacing: 18
        Text {
            objectName: "scheduledConfirmQuestion"
            width: parent.width
            wrapMode: Text.WordWrap
            text: dialog.question
            font.family: "Poppins"; font.pixelSize: 15; font.weight: Font.Medium
            color: ZqDtColors.textPrimary
        }
        Row {
            anchors.right: parent.right
            spacing: 10
            ZqGhostButton {
                id: cancelButton
                objectName: "scheduledConfirmCancel"
                label: dialog.keepLabel
                action: function() { dialog.close() }
            }
            ZqButton {
                objectName: "scheduledConfirmOk"
                label: dialog.confirmLabel
                action: function() {
                    const run = dialog.onConfirm
                    dialog.close()
                    if (run) run()
                }
            }
        }
    }
}
