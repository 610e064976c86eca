import QtQuick
import Quarnhold

// The window's own chords from the application menu, which this desktop has no menu bar for.
// They hold on every screen, the welcome and sign-in screens included, so the person can
// always leave; the shell's other chords need the workspace.
Item {
    objectName: "desktopWindowChords"
    Shortcut {
        objectName: "closeWindowChord"
        sequence: "Ctrl+W"
        context: Qt.ApplicationShortcut
        onActivated: DesktopTrayService.onWindowClose()
    }
    Shortcut {
        objectName: "quitChord"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: DesktopTrayService.onTrayMenuItemClick("quit")
    }
}
