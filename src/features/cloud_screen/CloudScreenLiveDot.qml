import QtQuick

// Green with a soft glow while the screen is live, dim white otherwise.
Item {
    id: root
    required property bool live
    width: 7
    height: 7
    Rectangle {
        anchors.centerIn: parent
        width: 13
        height: 13
        radius: 6.5
        color: "#2ECC71"
        opacity: root.live ? 0.25 : 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }
    Rectangle {
        objectName: "cloudScreenLiveDot"
        anchors.fill: parent
        radius: width / 2
        color: root.live ? "#2ECC71" : Qt.rgba(1, 1, 1, 0.35)
        Behavior on color { ColorAnimation { duration: 300 } }
    }
}
