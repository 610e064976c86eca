import QtQuick

// Where dictation's speech-to-text lives, kept in every window mode. The recogniser and its
// session run in C++ (the speech service's dictation session); this marks their place.
Item {
    objectName: "desktopSttHost"
}
