import QtQuick
import Quarnhold

// The entry pane's overflow menu: Edit and Delete.
ZqMenu {
    id: menu
    objectName: "journalEntryMenu"
    name: "Entry menu"
    signal editChosen()
    signal deleteChosen()

    readonly property color red: "#E5484D"
    width: 168

    ZqMenuItem {
        objectName: "journalEntryMenuEdit"
        icon: "edit"
        label: "Edit"
        tint: ZqDtColors.accent
        action: () => {
            menu.close()
            menu.editChosen()
        }
    }
    ZqMenuItem {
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
