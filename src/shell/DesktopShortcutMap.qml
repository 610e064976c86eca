import QtQuick
import Quarnhold

// The application-wide chords. Ctrl stands where macOS uses Command; dictation keeps
// Control+M. Disabled chords leave the key to the focused item.
Item {
    id: map
    objectName: "desktopShortcutMap"

    readonly property bool typing: DesktopShortcuts.keyboardIsInATextField(Window.activeFocusItem)

    Repeater {
        model: ZqDestinationTable.chords
        delegate: Item {
            id: entry
            required property var modelData
            Shortcut {
                sequence: entry.modelData.sequence
                enabled: map.enabled
                autoRepeat: true
                context: Qt.ApplicationShortcut
                onActivated: DesktopShellController.goIndex(entry.modelData.dest)
            }
        }
    }
    Shortcut {
        objectName: "toggleRailChord"
        sequence: "Ctrl+B"
        enabled: map.enabled && !map.typing
        context: Qt.ApplicationShortcut
        onActivated: DesktopShellController.toggleRail()
    }
    // Back and forward between pages, as in a browser; also from a text field, where Alt and
    // an arrow move nothing (words move with Ctrl here).
    Shortcut {
        objectName: "backChord"
        sequences: ["Alt+Left", "Back"]
        enabled: map.enabled
        context: Qt.ApplicationShortcut
        onActivated: DesktopShellController.goBack()
    }
    Shortcut {
        objectName: "forwardChord"
        sequences: ["Alt+Right", "Forward"]
        enabled: map.enabled
        context: Qt.ApplicationShortcut
        onActivated: DesktopShellController.goForward()
    }
    Shortcut {
        sequence: "Ctrl+K"
        enabled: map.enabled
        context: Qt.ApplicationShortcut
        onActivated: ZqCommandPalette.show()
    }
    Shortcut {
        sequence: "Ctrl+Shift+A"
        enabled: map.enabled
        context: Qt.ApplicationShortcut
        onActivated: DesktopShortcuts.toggleAgentDock()
    }
    // The application menu's chords, which this desktop has no menu bar for.
    Shortcut {
        objectName: "settingsChord"
        sequence: "Ctrl+,"
        enabled: map.enabled
        context: Qt.ApplicationShortcut
        onActivated: DesktopShellController.goIndex(ZqDestinationTable.settings.dest)
    }
    Shortcut {
        // Dictation keeps the Control key itself.
        sequence: "Ctrl+M"
        enabled: map.enabled
        context: Qt.ApplicationShortcut
        onActivated: DesktopShortcuts.dictate()
    }
    Shortcut {
        objectName: "playPauseChord"
        sequence: "Space"
        enabled: map.enabled && NowPlayingController.hasCurrentTrack && DesktopShortcuts.canPlayPause(Window.activeFocusItem)
        context: Qt.ApplicationShortcut
        onActivated: NowPlayingController.togglePlayPause()
    }
    // Escape peels the window's top layer once nothing nearer the keyboard took it.
    LayerEscape { objectName: "dismissLayerChord" }
}
