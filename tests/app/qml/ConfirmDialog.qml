import QtQuick

Rectangle {
    objectName: "confirmDialog"
    required property string question
    width: 300
    height: 120
    color: "#161e33"

    Text {
        objectName: "confirmQuestion"
        anchors.centerIn: parent
        text: parent.question
        color: "white"
    }
}
