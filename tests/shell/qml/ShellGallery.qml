import QtQuick
import Quarnhold

// The desktop frame around the workspace, at the size of a laptop window.
Item {
    width: 1440
    height: 900

    DesktopShell {
        anchors.fill: parent
        DesktopWorkspace { anchors.fill: parent }
    }
}
