import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// "Rename chat": one field holding the old name, all of it selected; Enter or Save answers
// with the text, Escape, Cancel or a tap beside it with nothing, and only once.
Rectangle {
    id: root

    required property string initialName
    readonly property alias dialog: dialogState
    signal answered(string name, bool hasAnswer)

    implicitWidth: 360
    implicitHeight: column.implicitHeight + 40
    radius: 16
    color: AppThemeService.cardColor

    RenameChatDialogState {
        id: dialogState
        onAnswered: (name, hasAnswer) => root.answered(name, hasAnswer)
    }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
        spacing: 14
        Text {
            text: "Rename chat"
            Accessible.role: Accessible.Heading
            Accessible.name: text
            color: AppThemeService.textPrimary
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        AppTextField {
            id: field
            objectName: "rename_field"
            Accessible.name: "Chat name"
            Layout.fillWidth: true
            text: root.initialName
            maximumLength: ChatActions.maxTitleLength
            focus: true
            Component.onCompleted: { selectAll(); forceActiveFocus() }
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    dialogState.save(field.text)
                    event.accepted = true
                } else if (event.key === Qt.Key_Escape) {
                    dialogState.cancel()
                    event.accepted = true
                }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppPushButton { objectName: "rename_cancel"; text: "Cancel"; onClicked: dialogState.cancel() }
            AppPushButton { objectName: "rename_save"; highlighted: true; text: "Save"; onClicked: dialogState.save(field.text) }
        }
    }
}
