import QtQuick

// A fixed-size block of one colour, for the harness's own tests.
Rectangle {
    objectName: "swatch"
    required property color fill
    width: 40
    height: 30
    color: fill

    Rectangle {
        objectName: "innerDot"
        width: 10
        height: 10
        color: "white"
    }
}
