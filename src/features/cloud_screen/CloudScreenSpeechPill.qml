import QtQuick
import Quarnhold

// The words heard so far, and what to do with them on the remote computer.
Rectangle {
    id: root
    required property string words
    required property bool placeholder
    required property bool listening
    required property bool finishing
    signal cancel()
    signal insert()
    signal send()

    height: 64
    radius: 20
    color: "#15181D"
    border.color: Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.55)

    Row {
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 12
        spacing: 12
        Rectangle {
            objectName: "cloudScreenListeningDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            radius: 5
            color: ZqDtColors.accent
            opacity: root.listening ? 1 : 0.4
            SequentialAnimation on opacity {
                running: root.listening
                loops: Animation.Infinite
                NumberAnimation { from: 0.35; to: 1; duration: 900 }
                NumberAnimation { from: 1; to: 0.35; duration: 900 }
            }
        }
        Text {
            objectName: "cloudScreenSpeechWords"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 10 - 36 - buttons.width - 48
            text: root.words
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font: ZqDtText.body.font
            color: "white"
            opacity: root.placeholder ? 0.5 : 1
        }
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            Rectangle { anchors.fill: parent; radius: 18; color: Qt.rgba(1, 1, 1, 0.08) }
            ZqGlyph { anchors.centerIn: parent; name: "close_rounded"; size: 18; color: "white" }
            TapHandler { onTapped: root.cancel() }
            Accessible.name: "Cancel"
        }
        Row {
            id: buttons
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Repeater {
                model: [
                    { key: "insert", label: "Insert", tip: "Type the words on the computer", icon: "" },
                    { key: "send", label: "Send", tip: "Type the words and press Enter", icon: "keyboard_return_rounded" }
                ]
                delegate: Rectangle {
                    id: pill
                    required property var modelData
                    objectName: "cloudScreenSpeech_" + modelData.key
                    readonly property bool accent: modelData.key === "send"
                    width: pillRow.implicitWidth + 28
                    height: 36
                    radius: 18
                    color: accent ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, root.finishing ? 0.3 : 1)
                                  : Qt.rgba(1, 1, 1, root.finishing ? 0.3 : 0.1)
                    Accessible.name: modelData.tip
                    Row {
                        id: pillRow
                        anchors.centerIn: parent
                        spacing: 6
                        Text { text: pill.modelData.label; font: ZqDtText.bodyStrong.font; color: "white" }
                        ZqGlyph { visible: pill.modelData.icon !== ""; name: pill.modelData.icon; size: 16; color: "white" }
                    }
                    TapHandler {
                        enabled: !root.finishing
                        onTapped: pill.modelData.key === "send" ? root.send() : root.insert()
                    }
                }
            }
        }
    }
}
