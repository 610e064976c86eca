import QtQuick
import QtQuick.Layouts
import Quarnhold

// While dictation runs: a red pill over a composer saying so, with "Stop".
Rectangle {
    id: root
    objectName: "listening_bar"
    readonly property color recordingRed: "#FF6B6B"
    signal stopRequested()

    implicitHeight: 36
    radius: 18
    color: Qt.rgba(1, 0.42, 0.42, 0.12)
    border.color: Qt.rgba(1, 0.42, 0.42, 0.35)
    RowLayout {
        anchors { fill: parent; leftMargin: 14; rightMargin: 14 }
        Rectangle { width: 8; height: 8; radius: 4; color: root.recordingRed }
        Text {
            Layout.fillWidth: true
            text: "Listening — speak, then tap stop"
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: AppThemeService.textPrimary
        }
        Text {
            objectName: "listening_stop"
            text: "Stop"
            color: root.recordingRed
            ZqPressArea { name: "Stop"; anchors.fill: parent; onClicked: root.stopRequested() }
        }
    }
}
