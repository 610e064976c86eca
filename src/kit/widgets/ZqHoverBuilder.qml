import QtQuick

// Hover state for content that draws its own hover look: read `hovered`.
Item {
    id: root
    objectName: "zqHoverBuilder"
    default property alias content: holder.data
    property int cursor: -1
    property bool hovered: false

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item { id: holder; anchors.fill: parent }
    HoverHandler {
        cursorShape: root.cursor >= 0 ? root.cursor : Qt.ArrowCursor
        onHoveredChanged: root.hovered = hovered
    }
}
