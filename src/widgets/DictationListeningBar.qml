import QtQuick
import Quarnhold

// While dictation runs: a red pill saying so, with a stop label. Takes no space otherwise.
Item {
    id: root
    objectName: "dictationListeningBar"
    required property DictationToggle toggle
    // The toggle belongs to the page's state, which may go a moment before this view does.
    readonly property bool listening: toggle ? toggle.listening : false

    implicitWidth: listening ? 320 : 0
    implicitHeight: listening ? pill.height + 8 : 0
    visible: listening

    Rectangle {
        id: pill
        objectName: "dictationPill"
        width: root.width
        height: row.implicitHeight + 16
        radius: height / 2
        color: Qt.rgba(1, 0x6b / 255, 0x6b / 255, 0.12)
        border.width: 1
        border.color: Qt.rgba(1, 0x6b / 255, 0x6b / 255, 0.35)

        Row {
            id: row
            x: 12
            y: 8
            width: pill.width - 24
            Text {
                objectName: "dictationListeningText"
                width: row.width - stop.width
                anchors.verticalCenter: parent.verticalCenter
                text: DictationStyle.listeningText
                color: DictationStyle.secondaryText(AppThemeService.isLightMode)
                font.family: ZqDtText.body.family
                font.pixelSize: 12
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Item {
                id: stop
                objectName: "dictationStop"
                width: stopText.implicitWidth + 8
                height: stopText.implicitHeight
                Text {
                    id: stopText
                    anchors.centerIn: parent
                    text: DictationStyle.stopLabel
                    color: DictationStyle.recordingRed
                    font.family: ZqDtText.body.family
                    font.pixelSize: 12
                    font.weight: Font.Bold
                }
                ZqPressArea { anchors.fill: parent; name: stopText.text; onClicked: if (root.toggle) root.toggle.requestStop() }
            }
        }
    }
}
