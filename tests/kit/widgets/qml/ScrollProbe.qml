import QtQuick
import QtQuick.Controls
import Quarnhold

// A long list with the kit's scrollbar, and the kit's loading spinner.
Item {
    width: 200
    height: 120
    ListView {
        objectName: "probeList"
        width: 200
        height: 100
        model: 50
        delegate: Rectangle { width: 200; height: 20 }
        ScrollBar.vertical: ZqScrollBar { objectName: "probeBar" }
    }
    ZqLoading { objectName: "probeLoading"; diameter: 15; y: 100 }
}
