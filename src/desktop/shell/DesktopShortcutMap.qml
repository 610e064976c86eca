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
    Shortcut {
        objectName: "dismissLayerChord"
        sequence: "Escape"
        // Read on each press: the layers change without telling this binding.
        enabled: map.enabled && (ZqCommandPalette.isOpen || DesktopShellController.contextRailChild !== null)
        context: Qt.ApplicationShortcut
        onActivated: DesktopShortcuts.dismissTopLayer()
    }
}
