import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// The note of one pending attachment: "Describe this <kind>", at most 120 characters.
// "Save note" closes the sheet; the note is stored after that, if the attachment is still
// pending. Closing any other way keeps the note as it was.
Rectangle {
    id: root

    required property SearchAgentInputPresenter presenter
    required property int index
    readonly property var sheet: presenter.noteSheet(index)
    signal closeRequested()

    implicitWidth: 520
    implicitHeight: column.implicitHeight + 32
    radius: 20
    color: AppThemeService.sheetBackground

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 12

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 40; height: 4; radius: 2
            color: AppThemeService.dividerColor
        }
        RowLayout {
            spacing: 12
            Rectangle {
                width: 52; height: 52; radius: 10
                color: Qt.rgba(1, 1, 1, 0.06)
                Text {
                    anchors.centerIn: parent
                    text: root.sheet.kind === "video" ? "\u25B6" : root.sheet.kind === "audio" ? "\u223F" : "\u25A3"
                    color: AppThemeService.textSecondary
                }
            }
            ColumnLayout {
                spacing: 2
                Text {
                    objectName: "note_title"
                    text: root.sheet.title || ""
                    color: AppThemeService.textPrimary
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "note_name"
                    Layout.fillWidth: true
                    text: root.sheet.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: AppThemeService.textSecondary
                }
            }
        }
        AppTextArea {
            id: note
            objectName: "note_field"
            Layout.fillWidth: true
            text: root.sheet.note || ""
            placeholderText: root.sheet.hint || ""
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            focus: true
            Component.onCompleted: forceActiveFocus()
            // At most 120 characters: TextArea has no limit of its own.
            onTextChanged: if (length > 120) remove(120, length)
        }
        Text {
            Layout.alignment: Qt.AlignRight
            text: note.length + "/120"
            color: AppThemeService.textHint
            font.pixelSize: 11
        }
        AppPushButton {
            objectName: "note_save"
            Layout.fillWidth: true
            text: "Save note"
            highlighted: true
            onClicked: {
                const index = root.index
                const text = note.text
                const presenter = root.presenter
                root.closeRequested()
                Qt.callLater(() => presenter.saveNote(index, text))
            }
        }
    }
}
