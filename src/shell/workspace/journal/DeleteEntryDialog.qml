import QtQuick
import QtQuick.Controls
import Quarnhold

// "Delete Entry": asks first, then shows "Deleting entry..." until the store answers; that
// second state cannot be closed.
Popup {
    id: dialog
    objectName: "deleteEntryDialog"
    focus: true
    required property EntryEditActions actions

    readonly property color red: "#E5484D"
    readonly property bool busy: actions.deleting
    readonly property string question: "Are you sure you want to delete this journal entry? This action cannot be undone."

    PopupNode {
        popup: dialog
        name: dialog.busy ? "Deleting entry..." : "Delete Entry"
        description: dialog.busy ? "" : dialog.question
    }

    onBusyChanged: if (!busy) close()

    parent: Overlay.overlay
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    width: busy ? 260 : Math.min(420, (parent ? parent.width : 420) - 48)
    modal: true
    dim: true
    padding: 20
    closePolicy: busy ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 12
        color: ZqDtColors.elevatedBg
        border.width: 1
        border.color: ZqDtColors.border
    }

    contentItem: Item {
        implicitHeight: dialog.busy ? progress.implicitHeight : question.implicitHeight

        Row {
            id: progress
            objectName: "deleteEntryProgress"
            visible: dialog.busy
            spacing: 12
            ZqSpinner { width: 16; height: 16; color: ZqDtColors.accent; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Deleting entry..."; font: ZqDtText.body.font; color: ZqDtText.body.color }
        }

        Column {
            id: question
            visible: !dialog.busy
            width: parent.width
            spacing: 14
            Text {
                text: "Delete Entry"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                font: ZqDtText.title.font
                color: ZqDtText.title.color
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: dialog.question
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font: ZqDtText.body.font
                color: ZqDtColors.textSecondary
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                ZqGhostButton {
                    objectName: "deleteEntryCancel"
                    label: "Cancel"
                    action: () => dialog.close()
                }
                ZqHoverable {
                    accessibleName: "Delete"
                    objectName: "deleteEntryConfirm"
                    radius: 8
                    hoverColor: "transparent"
                    implicitWidth: deleteLabel.implicitWidth + 32
                    implicitHeight: 32
                    action: () => {
                        dialog.actions.confirmDelete()
                        // Refused before it started (no id or date): the snackbar says why.
                        if (!dialog.actions.deleting) dialog.close()
                    }
                    Rectangle {
                        width: parent.width
                        height: 32
                        radius: 8
                        color: dialog.red
                        Text {
                            id: deleteLabel
                            anchors.centerIn: parent
                            text: "Delete"
                            font: ZqDtText.bodyStrong.font
                            color: "white"
                        }
                    }
                }
            }
        }
    }
}
