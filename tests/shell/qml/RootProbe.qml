import QtQuick
import Quarnhold

// The desktop root around the frame and one page, as the application window holds them.
DesktopRoot {
    width: 1200
    height: 800

    DesktopShell {
        anchors.fill: parent
        Item {
            objectName: "probePage"
            anchors.fill: parent
        }
    }
}
