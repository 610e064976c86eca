import QtQuick
import Quarnhold

// A journal entry the agent wrote, to edit in place and approve or reject.
SheetScaffold {
    id: view
    objectName: "journalEntryApprovalSheet"
    required property JournalEntryApprovalSheetController sheet
    readonly property color green: "#4ADE80"
    readonly property color red: "#FF6B6B"
    readonly property bool editing: entryField.focused
    initialSize: 0.9
    availableHeight: (Window.height > 0 ? Window.height : 900) - 16
    width: parent ? parent.width : 640

    // The field and the buttons come into view once the person starts editing.
    onEditingChanged: if (editing) scrollLater.restart()
    Timer {
        id: scrollLater
        interval: 350
        onTriggered: scrollEnd.start()
    }
    NumberAnimation {
        id: scrollEnd
        target: view.flickable
        property: "contentY"
        to: Math.max(0, view.flickable.contentHeight - view.flickable.height)
        duration: 250
        easing.type: Easing.OutCubic
    }

    component Pill: Rectangle {
        id: pill
        property string icon: ""
        property string label: ""
        property color tint: "white"
        width: pillRow.implicitWidth + 20
        height: 26
        radius: 13
        color: SheetKit.alpha(tint, 0.14)
        border.width: 1
        border.color: SheetKit.alpha(tint, 0.35)
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 5
            MaterialIcon { name: pill.icon; size: 13; color: pill.tint; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: pill.label
                font.family: "Poppins"
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: pill.tint
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    Column {
        x: 20
        width: view.width - 40
        spacing: 14

        Item {
            width: parent.width
            height: 44
            Rectangle {
                id: tile
                width: 44
                height: 44
                radius: 12
                color: SheetKit.alpha(view.green, 0.16)
                border.width: 1
                border.color: SheetKit.alpha(view.green, 0.35)
                MaterialIcon { anchors.centerIn: parent; name: "menu_book"; size: 22; color: view.green }
            }
            Column {
                anchors.left: tile.right
                anchors.leftMargin: 12
                anchors.right: closeButton.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    text: "Journal Entry Review"
                    font.family: "Poppins"
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: SheetKit.text
                }
                Text {
                    text: "Review and approve this journal entry"
                    font.family: "Poppins"
                    font.pixelSize: 12
                    color: SheetKit.muted
                    elide: Text.ElideRight
                    width: parent.width
                }
            }
            Rectangle {
                id: closeButton
                objectName: "journal_close"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                radius: 10
                color: SheetKit.card
                border.width: 1
                border.color: SheetKit.divider
                MaterialIcon { anchors.centerIn: parent; name: "close"; size: 16; color: SheetKit.muted }
                ZqPressArea { anchors.fill: parent; name: "Close"; onClicked: view.sheet.closeSheet() }
            }
        }
        Row {
            spacing: 8
            Pill { objectName: "journal_avatar_badge"; icon: "person"; label: view.sheet.avatarBadge; tint: "#A78BFA" }
            Pill { icon: "smart_toy"; label: "Automatic"; tint: view.green }
        }
        Item {
            width: parent.width
            height: 20
            Row {
                spacing: 6
                MaterialIcon {
                    name: view.editing ? "edit_note" : "menu_book"
                    size: 15
                    color: view.editing ? view.green : SheetKit.muted
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "journal_caption"
                    text: view.editing ? "Editing" : "Entry Content"
                    font.family: "Poppins"
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: view.editing ? view.green : SheetKit.muted
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Text {
                anchors.right: parent.right
                visible: !view.editing
                text: "Tap to edit"
                font.family: "Poppins"
                font.pixelSize: 11
                color: SheetKit.alpha(SheetKit.muted, 0.6)
            }
        }
        SheetField {
            id: entryField
            objectName: "journal_entry"
            minLines: 6
            maxLines: 1000
            hint: "Edit the journal entry..."
            Component.onCompleted: text = view.sheet.entry
            onTextChanged: view.sheet.entry = text
        }
        Item { width: 1; height: 8 }
    }

    actionBar: SheetActionBar {
        Rectangle {
            objectName: "journal_approve"
            width: parent.width
            height: 48
            radius: 14
            color: view.green
            opacity: view.sheet.submitting ? 0.6 : 1
            Row {
                anchors.centerIn: parent
                spacing: 8
                MaterialIcon { visible: !view.sheet.submitting; name: "check_circle"; size: 18; color: "black"; anchors.verticalCenter: parent.verticalCenter }
                ZqSpinner { visible: view.sheet.submitting; width: 16; height: 16; stroke: 2; color: "black"; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: "Approve Entry"
                    font.family: "Poppins"
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: "black"
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            ZqPressArea { anchors.fill: parent; name: "Approve Entry"; enabled: !view.sheet.submitting; onClicked: view.sheet.approve() }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
        SheetOutlineButton {
            objectName: "journal_reject"
            width: parent.width
            label: "Reject"
            icon: "close"
            tint: view.red
            pressAction: view.sheet.submitting ? null : () => view.sheet.reject()
        }
    }
}
