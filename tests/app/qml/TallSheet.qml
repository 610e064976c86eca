import QtQuick

// A sheet that asks for more height than the window has, its close button at its top, its
// content in a Flickable as the app's sheets keep theirs.
Rectangle {
    objectName: "tallSheet"
    required property real boxHeight
    implicitWidth: 560
    implicitHeight: boxHeight
    color: "#161e33"
    clip: true
    Flickable {
        anchors.fill: parent
        contentHeight: parent.implicitHeight
        Rectangle { objectName: "tallSheetClose"; x: 8; y: 8; width: 32; height: 32 }
    }
}
