import QtQuick
import Quarnhold

// The remote screen viewer over the whole window while a computer is opened.
Loader {
    id: overlay
    objectName: "cloudScreenOverlay"
    active: CloudScreenLauncher.shown
    visible: active
    z: 1000
    // By address, so the viewer and its media modules are read only when a computer is opened;
    // the page starts with its computer given.
    function follow() {
        if (active) setSource("qrc:/Quarnhold/features/cloud_screen/CloudScreenPage.qml", { computer: CloudScreenLauncher.computer })
        else source = ""
    }
    onActiveChanged: follow()
    Component.onCompleted: follow()
    Binding {
        target: overlay.item
        when: overlay.item !== null
        property: "computer"
        value: CloudScreenLauncher.computer
    }
    Connections {
        target: overlay.item
        ignoreUnknownSignals: true
        function onCloseRequested() { CloudScreenLauncher.close() }
    }
}
