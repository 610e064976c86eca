import QtQuick
import Quarnhold

// The shell with a page of one control in its pane.
DesktopShell {
    width: 1300
    height: 700
    ZqHoverable {
        objectName: "pageFirstControl"
        accessibleName: "First on the page"
        width: 120
        height: 30
        action: () => {}
    }
}
