import QtQuick
import Quarnhold

// A small rounded label: accent when on, neutral otherwise.
Rectangle {
    id: root
    required property string text
    property bool on: false
    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: on ? ZqDtColors.accentSubtle : (ZqDtColors.light ? "#0D000000" : "#0FFFFFFF")
    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        font: ZqDtText.caption.font
        color: root.on ? ZqDtColors.accent : ZqDtColors.textTertiary
    }
}
