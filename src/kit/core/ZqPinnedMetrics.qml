import QtQuick

// Lays its content out at `size` from the top-left corner while `pinned`, inside a box that
// takes no room, so a tiny window does not reflow it; unpinned, the content fills the parent.
Item {
    id: pin
    objectName: "zqPinnedMetrics"

    default property alias content: holder.data
    property size size: Qt.size(1440, 920)
    property bool pinned: true

    width: pinned ? 0 : (parent ? parent.width : 0)
    height: pinned ? 0 : (parent ? parent.height : 0)

    Item {
        id: holder
        objectName: "zqPinnedContent"
        width: pin.pinned ? pin.size.width : pin.width
        height: pin.pinned ? pin.size.height : pin.height
    }
}
