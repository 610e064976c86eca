import QtQuick
import QtQuick.Controls
import Quarnhold

// The entry pane's overflow menu: Edit and Delete.
Popup {
    id: menu
    objectName: "journalEntryMenu"
    focus: true
    signal editChosen()
    signal deleteChosen()

    readonly property color red: "#E5484D"
    PopupNode { popup: menu; name: "Entry menu" }

    padding: 4
    width: 168
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        radius: 8
        color: ZqDtColors.elevatedBg
        border.width: 1
        border.color: ZqDtColors.border
    }

    component MenuRow: ZqHoverable {
        id: row
        accessibleName: label
        accessibleRole: Accessible.MenuItem
        property string icon
        property string label
        property color tint
        width: parent ? parent.width : 160
        implicitHeight: 32
        radius: 6
        Row {
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            ZqGlyph { name: row.icon; size: 16; color: row.tint; anchors.verticalCenter: parent.verticalCenter }
            Text { text: row.label; font: ZqDtText.body.font; color: row.tint; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    contentItem: Column {
        // The entries are a menu of items, as the message menu's are.
        Accessible.role: Accessible.PopupMenu
        Accessible.name: "Entry menu"
        // The arrows move through the entries as in any menu, round at the ends.
        Keys.onDownPressed: Window.activeFocusItem.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
        Keys.onUpPressed: Window.activeFocusItem.nextItemInFocusChain(false).forceActiveFocus(Qt.TabFocusReason)
        MenuRow {
            objectName: "journalEntryMenuEdit"
            icon: "edit"
            label: "Edit"
            tint: ZqDtColors.accent
            action: () => {
                menu.close()
                menu.editChosen()
            }
        }
        MenuRow {
            objectName: "journalEntryMenuDelete"
            icon: "delete_outline"
            label: "Delete"
            tint: menu.red
            action: () => {
                menu.close()
                menu.deleteChosen()
            }
        }
    }
}
