import QtQuick
import QtQuick.Controls
import Quarnhold

// "Edit Entry": the entry's text in a field; Save stores it through the actions, which close
// the dialog once it is saved (or when nothing changed).
Popup {
    id: dialog
    objectName: "editEntryDialog"
    focus: true
    required property EntryEditActions actions
    PopupNode { popup: dialog; name: "Edit Entry" }

    function show() {
        field.text = actions.editText
        open()
        field.forceActiveFocus()
        field.cursorPosition = field.length
    }

    Connections {
        target: dialog.actions
        function onCloseEditSheet() { dialog.close() }
    }

    parent: Overlay.overlay
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    width: Math.min(560, (parent ? parent.width : 560) - 48)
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

        Item {
            width: parent.width
            height: closeButton.height
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Edit Entry"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                font: ZqDtText.title.font
                color: ZqDtText.title.color
            }
            ZqIconButton {
                id: closeButton
                objectName: "editEntryClose"
                anchors.right: parent.right
                icon: "close"
                tooltip: "Close"
                action: () => dialog.close()
            }
        }

        Rectangle {
            width: parent.width
            readonly property real lineHeight: field.font.pixelSize * 1.55
            height: Math.min(Math.max(field.contentHeight, lineHeight * 4), lineHeight * 10) + 24
            radius: 10
            color: ZqDtColors.inputBg
            border.width: 1
            border.color: field.activeFocus ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.65) : ZqDtColors.border

            Flickable {
                id: flick
                x: 12
                y: 12
                width: parent.width - 24
                height: parent.height - 24
                contentHeight: field.contentHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                TextEdit {
                    id: field
                    objectName: "editEntryField"
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Your entry"
                    // Tab leaves the text for the buttons, as in a form, instead of typing a tab.
                    activeFocusOnTab: true
                    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    width: flick.width
                    wrapMode: TextEdit.Wrap
                    font.family: ZqDtText.body.font.family
                    font.pixelSize: 14
                    color: ZqDtColors.textPrimary
                    selectionColor: ZqDtColors.accentSubtle
                    selectByMouse: true
                    onCursorRectangleChanged: {
                        if (cursorRectangle.y < flick.contentY) flick.contentY = cursorRectangle.y
                        else if (cursorRectangle.y + cursorRectangle.height > flick.contentY + flick.height)
                            flick.contentY = cursorRectangle.y + cursorRectangle.height - flick.height
                    }
                    Text {
                        visible: field.text === ""
                        text: "Update your entry..."
                        font: field.font
                        color: ZqDtColors.textTertiary
                    }
                }
            }
        }

        Row {
            anchors.right: parent.right
            spacing: 8
            ZqGhostButton {
                objectName: "editEntryCancel"
                label: "Cancel"
                action: dialog.actions.saving ? null : () => dialog.close()
            }
            ZqButton {
                objectName: "editEntrySave"
                label: "Save"
                busy: dialog.actions.saving
                action: () => dialog.actions.saveEdit(field.text)
            }
        }
    }
}
