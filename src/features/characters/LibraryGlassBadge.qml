import QtQuick
import Quarnhold

// A pill on a darkened glass: icon, one line of text cut with an ellipsis, an optional mark.
Rectangle {
    id: badge
    property string text: ""
    property string icon: ""
    property color tint: "#FFFFFF"
    property real maxWidth: 120
    property Component trailing: null

    height: 24
    radius: 12
    width: Math.min(maxWidth, row.implicitWidth + 16)
    color: Qt.rgba(0, 0, 0, 0.38)
    border.color: Qt.rgba(1, 1, 1, 0.14)

    Row {
        id: row
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        MaterialIcon { visible: badge.icon !== ""; name: badge.icon; size: 13; color: badge.tint; anchors.verticalCenter: parent.verticalCenter }
        Text {
            id: label
            text: badge.text
            color: badge.tint
            font.pixelSize: 12
            font.bold: true
            elide: Text.ElideRight
            width: Math.min(implicitWidth, badge.maxWidth - 16 - (badge.icon !== "" ? 17 : 0) - (mark.item ? mark.item.width : 0))
            anchors.verticalCenter: parent.verticalCenter
        }
        Loader { id: mark; sourceComponent: badge.trailing; anchors.verticalCenter: parent.verticalCenter }
    }
}
