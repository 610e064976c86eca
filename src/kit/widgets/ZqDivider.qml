import QtQuick
import Quarnhold

// A 1 px line in the border token, inset on both sides.
Item {
    id: root
    objectName: "zqDivider"
    property real inset: 0
    implicitHeight: 1
    Rectangle {
        x: root.inset
        width: root.width - 2 * root.inset
        height: 1
        color: ZqDtColors.border
    }
}
