import QtQuick
import Quarnhold

// The journal's dialogs and entry menu in a window of their own.
Item {
    id: probe
    width: 640
    height: 480
    required property EntryEditActions actions
    DeleteEntryDialog { objectName: "DeleteEntryDialog.qml"; actions: probe.actions }
    EditEntryDialog { objectName: "EditEntryDialog.qml"; actions: probe.actions }
    JournalEntryMenu { objectName: "JournalEntryMenu.qml" }
}
