import QtQuick

// Names itself.
ZqHoverable {
    accessibleName: Player.playing ? "Pause" : "Play"
    action: () => Player.toggle()
}
