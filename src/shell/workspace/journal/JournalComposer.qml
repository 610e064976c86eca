import QtQuick
import Quarnhold

// The writing box at the top of the journal list: a thought, one optional picture, saved with
// the button or Ctrl+Enter.
Rectangle {
    id: root
    objectName: "journalComposer"
    required property JournalComposerState state

    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: ZqDtColors.panelBg
    border.width: 1
    border.color: input.activeFocus ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.65) : ZqDtColors.border

    Connections {
        target: root.state
        function onSubmitted() { input.forceActiveFocus() }
    }

    Column {
        id: column
        x: 12
        y: 12
        width: root.width - 24
        spacing: 10

        Item {
            width: parent.width
            readonly property real lineHeight: input.font.pixelSize * 1.55
            height: Math.min(Math.max(input.contentHeight, lineHeight * 3), lineHeight * 8)

            Flickable {
                id: flick
                anchors.fill: parent
                contentHeight: input.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                TextEdit {
                    id: input
                    objectName: "journalComposerField"
                    // Where the keyboard lands on the page: the person comes to write.
                    property bool keyboardHome: true
                    width: flick.width
                    // The whole box is the field: a click below the first line focuses it too.
                    height: Math.max(contentHeight, flick.height)
                    wrapMode: TextEdit.Wrap
                    text: root.state.text
                    font.family: ZqDtText.body.font.family
                    font.pixelSize: 14
                    color: ZqDtColors.textPrimary
                    selectionColor: ZqDtColors.accentSubtle
                    selectByMouse: true
                    // The journal opens with the keyboard here; Tab moves on to the buttons.
                    focus: true
                    activeFocusOnTab: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: hint.text
                    Accessible.multiLine: true
                    Accessible.focusable: true
                    Accessible.focused: activeFocus
                    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    onTextChanged: if (text !== root.state.text) root.state.text = text
                    onCursorRectangleChanged: {
                        if (cursorRectangle.y < flick.contentY) flick.contentY = cursorRectangle.y
                        else if (cursorRectangle.y + cursorRectangle.height > flick.contentY + flick.height)
                            flick.contentY = cursorRectangle.y + cursorRectangle.height - flick.height
                    }
                    Keys.onPressed: (event) => {
                        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                && (event.modifiers & (Qt.ControlModifier | Qt.MetaModifier))) {
                            root.state.submit()
                            event.accepted = true
                        }
                    }

                    Text {
                        id: hint
                        objectName: "journalComposerHint"
                        Accessible.ignored: true
                        visible: input.text === ""
                        text: "What's going on?"
                        font: input.font
                        color: ZqDtColors.textTertiary
                    }
                }
            }
        }

        Row {
            objectName: "journalAttachmentChip"
            visible: root.state.imagePath !== ""
            spacing: 8
            Rectangle {
                width: 34
                height: 34
                radius: 6
                color: ZqDtColors.inputBg
                clip: true
                Image {
                    id: thumb
                    anchors.fill: parent
                    source: root.state.imageUrl
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                ZqGlyph {
                    anchors.centerIn: parent
                    visible: thumb.status === Image.Error
                    name: "broken_image"
                    size: 16
                    color: ZqDtColors.textTertiary
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, column.width - 100)
                text: root.state.imageName
                elide: Text.ElideRight
                font: ZqDtText.caption.font
                color: ZqDtText.caption.color
            }
            ZqIconButton {
                anchors.verticalCenter: parent.verticalCenter
                icon: "close"
                tooltip: "Remove attachment"
                action: () => root.state.removeImage()
            }
        }

        Item {
            width: parent.width
            height: save.height

            ZqIconButton {
                objectName: "journalAttachImage"
                anchors.verticalCenter: parent.verticalCenter
                icon: "image"
                tooltip: "Attach an image"
                action: root.state.submitting ? null : () => root.state.pickImage()
            }
            Text {
                anchors.right: save.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "Ctrl + Enter"
                font: ZqDtText.caption.font
                color: ZqDtColors.textTertiary
            }
            ZqButton {
                id: save
                objectName: "journalSaveEntry"
                anchors.right: parent.right
                label: "Save entry"
                icon: "arrow_forward"
                busy: root.state.submitting
                action: root.state.canSubmit ? () => root.state.submit() : null
            }
        }
    }
}
