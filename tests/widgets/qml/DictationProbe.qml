import QtQuick
import Quarnhold

Rectangle {
    id: probe
    required property DictationToggle toggle
    width: 360
    height: 120
    color: "#101418"
    Column {
        x: 10; y: 10
        width: 340
        spacing: 8
        DictationListeningBar { width: parent.width; toggle: probe.toggle }
        DictationMicButton { toggle: probe.toggle }
    }
}
