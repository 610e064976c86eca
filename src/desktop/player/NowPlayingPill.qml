import QtQuick
import QtQuick.Layouts
import Quarnhold

// The one-line player of the strip mode: what plays, play or pause, and the way back to the
// full window. A drag anywhere else moves the window.
// Still to come: the song's artwork, title and progress line (no audio player yet).
Item {
    id: pill
    objectName: "nowPlayingPill"

    // A right click asks for the window's menu; the shell that shows the pill opens it.
    signal menuRequested()

    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: height / 2
        color: ZqDtColors.elevatedBg
        border.color: ZqDtColors.borderStrong

        ZqWindowDrag {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onTapped: (button) => {
                if (button === Qt.RightButton) pill.menuRequested()
            }
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 10
            spacing: 10

            ZqGlyph {
                name: "music_note_rounded"
                size: 20
                color: ZqDtColors.accent
            }
            Text {
                objectName: "nowPlayingPillTitle"
                Layout.fillWidth: true
                text: NowPlayingController.hasCurrentTrack ? "Now playing" : "Nothing playing"
                elide: Text.ElideRight
                font: ZqDtText.bodyStrong.font
                color: ZqDtText.bodyStrong.color
            }
            ZqIconButton {
                objectName: "nowPlayingPillExpand"
                icon: "open_in_full_rounded"
                tooltip: "Open Quarnhold"
                action: () => DesktopWindowService.showFromAnywhere()
            }
        }
    }
}
