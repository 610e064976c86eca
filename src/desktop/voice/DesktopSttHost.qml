import QtQuick

// Where dictation's speech-to-text lives, kept in every window mode.
// Still to come: the recogniser and its session (the voice service has none yet).
Item {
    objectName: "desktopSttHost"
}
