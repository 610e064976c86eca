import QtQuick

Rectangle {
    objectName: "boxDialog"
    required property real boxHeight
    width: 420
    height: boxHeight
    color: "#161e33"
}
