import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// "Delete “name”?": the thread leaves the list, what it made stays. Answers once.
Rectangle {
    id: root

    required property string title
    property bool closed: false
    signal answered(bool yes)

    function answer(yes) {
        if (closed) return
        closed = true
        answered(yes)
    }

    implicitWidth: 400
    implicitHeight: column.implicitHeight + 40
    radius: 16
    color: AppThemeService.cardColor

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
        spacing: 12
        Text {
            objectName: "delete_question"
            Accessible.role: Accessible.Heading
            Accessible.name: text
            Layout.fillWidth: true
            text: ChatActions.deleteQuestion(root.title)
            textFormat: Text.PlainText
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            color: AppThemeService.textPrimary
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Text {
            Layout.fillWidth: true
            text: "The conversation leaves your list. Anything it produced — videos, tracks, boards — stays in your projects."
            wrapMode: Text.Wrap
            color: AppThemeService.textSecondary
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppPushButton { objectName: "delete_cancel"; text: "Cancel"; onClicked: root.answer(false) }
            AppPushButton {
                objectName: "delete_confirm"
                text: "Delete"
                destructive: true
                onClicked: root.answer(true)
            }
        }
    }
}
