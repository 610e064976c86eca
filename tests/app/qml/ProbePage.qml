import QtQuick
import Quarnhold

// A page for the root view's tests: shows its required label and opens pages from QML.
Rectangle {
    id: page
    objectName: "probePage"
    required property string label
    property var lastResult: "none"
    color: "#204060"

    function open(name) {
        Navigation.push(name).then(function (result) { page.lastResult = result })
    }

    Text {
        objectName: "probeLabel"
        anchors.centerIn: parent
        text: page.label
        color: "white"
    }
}
