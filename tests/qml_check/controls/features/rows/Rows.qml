import QtQuick
import Quarnhold

Column {
    ListView {
        delegate: Item {
            ZqIconButton { icon: "more_vert"; tooltip: "More" }
            ZqIconButton { icon: "more_vert"; tooltip: "More"; accessibleName: "More for " + title }
        }
    }
    Repeater {
        Item {
            ZqPressArea {
                name: "Delete"
            }
        }
    }
    // name: "Open" in a comment, and a menu's rows, are not controls.
    Repeater {
        model: [{ label: "Delete" }, { label: "Share" }]
        delegate: Text { text: "Copy" }
    }
    ZqIconButton { icon: "close"; tooltip: "Close" }
}
