import QtQuick
import Quarnhold

// The remote screen viewer over the whole window while a computer is opened.
Loader {
    id: overlay
    objectName: "cloudScreenOverlay"
    active: CloudScreenLauncher.shown
    visible: active
    z: 1000
    sourceComponent: CloudScreenPage {
        computer: CloudScreenLauncher.computer
        onCloseRequested: CloudScreenLauncher.close()
    }
}
