import QtQuick
import Quarnhold

// Over the picture while it is not live: opening, reconnecting, or why it ended.
Rectangle {
    id: root
    objectName: "cloudScreenPanel"
    required property bool opening
    required property bool reconnecting
    required property string title
    required property string detail
    signal reconnect()

    height: column.implicitHeight + 40
    radius: 14
    color: "#181B21"
    border.color: Qt.rgba(1, 1, 1, 0.08)

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - 40
        spacing: 10
        Item {
            width: parent.width
            height: 30
            ZqSpinner {
                anchors.centerIn: parent
                visible: root.opening || root.reconnecting
                width: 26
                height: 26
                stroke: 3
                color: ZqDtColors.accent
            }
            ZqGlyph {
                anchors.centerIn: parent
                visible: !root.opening && !root.reconnecting
                name: "cloud_off_rounded"
                size: 28
                color: Qt.rgba(1, 1, 1, 0.7)
            }
        }
        Text {
            objectName: "cloudScreenPanelTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            text: root.title
            font: ZqDtText.title.font
            color: "white"
        }
        Text {
            objectName: "cloudScreenPanelSubtitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: root.detail
            font: ZqDtText.body.font
            color: Qt.rgba(1, 1, 1, 0.65)
        }
        ZqButton {
            objectName: "cloudScreenReconnect"
            visible: !root.opening
            width: parent.width
            label: root.reconnecting ? "Reconnecting…" : "Reconnect"
            action: root.reconnecting ? null : () => root.reconnect()
        }
    }
}
