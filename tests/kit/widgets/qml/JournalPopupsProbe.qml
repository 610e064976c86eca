import QtQuick
import Quarnhold

// The journal's and the music page's dialogs, and the entry menu, in a window of their own.
Item {
    id: probe
    width: 640
    height: 480
    required property EntryEditActions actions
    DeleteEntryDialog { objectName: "DeleteEntryDialog.qml"; actions: probe.actions }
    EditEntryDialog { objectName: "EditEntryDialog.qml"; actions: probe.actions }
    JournalEntryMenu { objectName: "JournalEntryMenu.qml" }
    MusicConfirmDialog { objectName: "MusicConfirmDialog.qml"; heading: "Delete Glow?"; message: "This cannot be undone." }
    MeditationConfirmDialog { objectName: "MeditationConfirmDialog.qml"; heading: "End the session?"; message: "Your minutes so far are kept." }
    MusicTextDialog { objectName: "MusicTextDialog.qml"; heading: "Edit title" }
    MoveWhenDialog { objectName: "MoveWhenDialog.qml" }
}
