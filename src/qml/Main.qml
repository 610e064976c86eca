import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: root
    objectName: "rootWindow"
    width: 1280
    height: 820
    minimumWidth: 900
    minimumHeight: 600
    visible: true
    title: "Quarnhold"
    color: "#010413"

    StackView {
        id: stack
        objectName: "rootStack"
        anchors.fill: parent
    }
}
