import QtQuick
import Quarnhold

// The floating bar of the full-screen view.
Rectangle {
    id: root
    required property bool live
    required property string status
    required property bool canChoose
    required property bool speaking
    required property string micLabel
    signal choose()
    signal leave()
    signal mic()
    signal entered()
    signal exited()

    width: row.implicitWidth + 20
    height: 52
    radius: height / 2
    color: Qt.rgba(0.08, 0.09, 0.11, 0.92)
    border.color: Qt.rgba(1, 1, 1, 0.1)

    HoverHandler {
        onHoveredChanged: hovered ? root.entered() : root.exited()
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        CloudScreenLiveDot { anchors.verticalCenter: parent.verticalCenter; live: root.live }
        Text {
            objectName: "cloudScreenImmersiveStatus"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 320)
            text: root.status
            elide: Text.ElideRight
            maximumLineCount: 1
            font: ZqDtText.caption.font
            color: Qt.rgba(1, 1, 1, 0.75)
        }
        CloudScreenBarButton {
            objectName: "cloudScreenImmersiveChoose"
            visible: root.canChoose
            icon: "desktop_windows_rounded"
            label: "Choose screen"
            onTapped: root.choose()
        }
        CloudScreenBarButton {
            icon: root.speaking ? "mic_rounded" : "mic_none_rounded"
            filled: root.speaking
            label: root.micLabel
            name: "Speak to the computer"
            checkable: true
            checked: root.speaking
            onTapped: root.mic()
        }
        CloudScreenBarButton {
            objectName: "cloudScreenLeaveFullScreen"
            icon: "fullscreen_exit_rounded"
            label: "Leave full screen (F11)"
            onTapped: root.leave()
        }
    }
}
