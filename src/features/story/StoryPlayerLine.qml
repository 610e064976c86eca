import QtQuick
import Quarnhold

// The person's own line: right-aligned, faded while sending, framed in red when it failed.
Item {
    id: line
    required property bool light
    required property string content
    required property string status
    required property string energy
    required property string resultText
    signal retry()

    readonly property bool failed: status === "failed"
    height: bubble.height + under.height + 4

    Rectangle {
        id: bubble
        objectName: "storyPlayerBubble"
        anchors.right: parent.right
        width: Math.min(text.implicitWidth + 28, line.width - 56)
        height: text.implicitHeight + 20
        radius: 18
        opacity: line.status === "sending" ? 0.7 : 1
        color: ChatPalette.mine(line.light)
        border.width: line.failed ? 1 : 0
        border.color: Qt.rgba(AppThemeService.dangerColor.r, AppThemeService.dangerColor.g, AppThemeService.dangerColor.b, 0.7)
        Rectangle { anchors.top: parent.top; anchors.right: parent.right; width: 14; height: 14; radius: 4; color: parent.color }
        Text {
            id: text
            x: 14
            y: 10
            width: Math.min(implicitWidth, line.width - 56 - 28)
            text: line.content
            wrapMode: Text.Wrap
            color: ChatPalette.ink(line.light)
            font.pixelSize: 15
            lineHeight: 1.45
        }
        ZqPressArea {
            name: "Not sent · Tap to retry"
            anchors.fill: parent
            enabled: line.failed
            onClicked: line.retry()
        }
    }
    Item {
        id: under
        anchors.top: bubble.bottom
        anchors.topMargin: 4
        anchors.right: parent.right
        width: parent.width
        height: 16
        Text {
            objectName: "storyNotSent"
            visible: line.failed
            anchors.right: parent.right
            text: "Not sent · Tap to retry"
            color: AppThemeService.dangerColor
            font.pixelSize: 11
            font.weight: Font.DemiBold
            ZqPressArea { name: parent.text; anchors.fill: parent; onClicked: line.retry() }
        }
        Row {
            visible: !line.failed && line.energy !== ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            EnergyDot {
                anchors.verticalCenter: parent.verticalCenter
                energy: line.energy
            }
        }
    }
}
