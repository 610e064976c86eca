import QtQuick
import QtQuick.Layouts
import Quarnhold

// The "Create music" overlay: a scrim and a panel over the content area.
// Still to come: the song form.
Item {
    objectName: "musicStudioPanel"

    Rectangle {
        anchors.fill: parent
        color: "#73000000"
        MouseArea { anchors.fill: parent; onClicked: MusicStudioPopup.close() }
    }
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        height: Math.min(parent.height - 48, 420)
        radius: 12
        color: ZqDtColors.elevatedBg
        border.color: ZqDtColors.border

        RowLayout {
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 12
            Text {
                Layout.fillWidth: true
                text: "Create music"
                font: ZqDtText.bodyStrong.font
                color: ZqDtText.bodyStrong.color
            }
            ZqIconButton {
                icon: "close_rounded"
                tooltip: "Close"
                action: () => MusicStudioPopup.close()
            }
        }
    }
}
