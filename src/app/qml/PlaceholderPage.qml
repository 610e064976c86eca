import QtQuick

// Shown for a route whose screen does not exist yet.
Rectangle {
    objectName: "placeholderPage"
    property string routeName
    color: "#010413"

    Text {
        objectName: "placeholderRoute"
        anchors.centerIn: parent
        text: parent.routeName
        color: "#9b9b9b"
        font.pixelSize: 16
    }
}
