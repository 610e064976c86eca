import QtQuick
import QtQuick.Dialogs
import Quarnhold

// Opens the file (or folder) dialog at once and closes its modal with the chosen URL, or with
// nothing when the person cancels.
Item {
    id: picker
    objectName: "filePickerDialog"
    required property string title
    required property var nameFilters
    required property url folder
    // Asks where to save instead of which file to open.
    property bool saving: false
    property url suggestedFile
    // Asks for a folder instead of a file.
    property bool folders: false

    width: 0
    height: 0

    FileDialog {
        id: dialog
        title: picker.title
        nameFilters: picker.nameFilters
        fileMode: picker.saving ? FileDialog.SaveFile : FileDialog.OpenFile
        acceptLabel: picker.saving ? "Save" : "Open"
        currentFolder: picker.folder
        onAccepted: Navigation.modals.closeTop(dialog.selectedFile)
        onRejected: Navigation.modals.closeTop(null)
    }

    FolderDialog {
        id: folderDialog
        title: picker.title
        currentFolder: picker.folder
        onAccepted: Navigation.modals.closeTop(folderDialog.selectedFolder)
        onRejected: Navigation.modals.closeTop(null)
    }

    Component.onCompleted: {
        // Only a save names a file; an empty one is refused with a warning.
        if (picker.suggestedFile.toString() !== "") dialog.selectedFile = picker.suggestedFile
        picker.folders ? folderDialog.open() : dialog.open()
    }
}
