import QtQuick
import Quarnhold

// A clip in a square: its poster on a near-black box, with a white play mark in the centre.
Rectangle {
    id: root
    required property var item
    property real markSize: 24
    color: RequestInks.clipBackdrop
    clip: true

    ReviewMediaPicture {
        anchors.fill: parent
        active: root.item.poster.length > 0
        address: root.item.poster
        radius: root.radius
    }
    MaterialIcon {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: 1
        name: "play_arrow_rounded"
        size: root.markSize
        color: Qt.rgba(0, 0, 0, 0.45)
    }
    MaterialIcon {
        anchors.centerIn: parent
        name: "play_arrow_rounded"
        size: root.markSize
        color: "white"
    }
}
