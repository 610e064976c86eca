import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// A page with a control that opens a dialog, and one that opens a menu whose choice opens it.
Item {
    id: probe
    width: 400
    height: 300

    ZqKeyboardFocus { home: page }
    Item {
        id: page
        anchors.fill: parent
        ZqHoverable {
            objectName: "first"
            accessibleName: "First"
            width: 100; height: 30
            action: () => {}
        }
        ZqHoverable {
            objectName: "opener"
            accessibleName: "Rename"
            y: 40; width: 100; height: 30
            action: () => dialog.open()
        }
        ZqHoverable {
            objectName: "confirmOpener"
            accessibleName: "Delete this"
            y: 120; width: 100; height: 30
            action: () => confirm.open()
        }
        ZqHoverable {
            objectName: "menuOpener"
            accessibleName: "More for this"
            y: 80; width: 100; height: 30
            action: () => menu.open()
        }
    }
    Popup {
        id: menu
        objectName: "menu"
        focus: true
        width: 120; height: 60
        ZqHoverable {
            objectName: "menuRename"
            focus: true
            accessibleName: "Rename from the menu"
            width: 100; height: 30
            action: () => { menu.close(); dialog.open() }
        }
    }
    // A sheet with a picker over it whose choice hides, for a moment, the row that opened it.
    ZqHoverable {
        objectName: "sheetOpener"
        accessibleName: "Settings"
        y: 160; width: 100; height: 30
        action: () => sheet.open()
    }
    Popup {
        id: sheet
        objectName: "sheet"
        focus: true
        modal: true
        x: 150; width: 200; height: 120
        Column {
            ZqHoverable { objectName: "sheetClose"; accessibleName: "Close"; width: 100; height: 30; action: () => sheet.close() }
            ZqHoverable { id: pickerOpener; objectName: "pickerOpener"; accessibleName: "AI model"; width: 100; height: 30; action: () => picker.open() }
        }
    }
    Popup {
        id: picker
        objectName: "picker"
        focus: true
        modal: true
        x: 160; y: 20; width: 150; height: 60
        ZqHoverable {
            objectName: "pickerRow"
            focus: true
            accessibleName: "Model 2"
            width: 100; height: 30
            action: () => { pickerOpener.visible = false; picker.close(); Qt.callLater(() => pickerOpener.visible = true) }
        }
    }
    // A confirmation that gives none of its controls the keyboard.
    Popup {
        id: confirm
        objectName: "confirm"
        focus: true
        modal: true
        x: 150; width: 200; height: 80
        Row {
            ZqHoverable { objectName: "confirmCancel"; accessibleName: "Cancel"; width: 80; height: 30; action: () => confirm.close() }
            ZqHoverable { objectName: "confirmDelete"; accessibleName: "Delete"; width: 80; height: 30; action: () => confirm.close() }
        }
    }
    Popup {
        id: dialog
        objectName: "dialog"
        focus: true
        modal: true
        x: 150; width: 200; height: 120
        onOpened: field.forceActiveFocus()
        Column {
            TextInput { id: field; objectName: "dialogField"; width: 150; height: 30; activeFocusOnTab: true }
            ZqHoverable {
                objectName: "dialogSave"
                accessibleName: "Save"
                width: 100; height: 30
                action: () => dialog.close()
            }
        }
    }
}
