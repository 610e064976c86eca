import QtQuick
import Quarnhold

// A section's title (size 16) over its caption.
Item {
    id: root
    objectName: "zqSectionHeader"
    property string title: ""
    property string subtitle: ""
    implicitHeight: column.implicitHeight + 12

    Column {
        id: column
        width: root.width
        spacing: 2
        Text {
            width: parent.width
            text: root.title
            font.family: ZqDtText.title.family
            font.weight: ZqDtText.title.weight
            font.pixelSize: 16
            color: ZqDtText.title.color
        }
        Text {
            width: parent.width
            text: root.subtitle
            font: ZqDtText.caption.font
            color: ZqDtText.caption.color
        }
    }
}
