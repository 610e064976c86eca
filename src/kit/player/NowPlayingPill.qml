import QtQuick
import QtQuick.Layouts
import Quarnhold

// The floating pill of the strip window: what plays, play or pause (previous and next while
// the pointer is over it), and stop. A drag moves the window; a click
// elsewhere brings the normal window back.
Item {
    id: pill
    objectName: "nowPlayingPill"

    // A right click asks for the window's menu; the shell that shows the pill opens it.
    signal menuRequested()
    // What the shell puts at the pill's end (the agent's glyph).
    property Component trailing: null

    HoverHandler { id: hover }

    ZqWindowDrag {
        anchors.fill: parent
        name: "Open the player"
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onTapped: (button) => {
            if (button === Qt.RightButton) pill.menuRequested()
            else NowPlayingController.expandFromPill()
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 8
        spacing: 0
        TrackArtwork {
            artworkUrl: NowPlayingDisplay.artworkUrl
            size: 38
            radius: 999
        }
        ColumnLayout {
            Layout.leftMargin: 10
            Layout.fillWidth: true
            spacing: 0
            Text {
                objectName: "nowPlayingPillTitle"
                Layout.fillWidth: true
                text: NowPlayingDisplay.titleLine
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: ZqDtText.body.family
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: ZqDtColors.textPrimary
            }
            Text {
                objectName: "nowPlayingPillArtist"
                Layout.fillWidth: true
                text: NowPlayingDisplay.artistLine
                elide: Text.ElideRight
                maximumLineCount: 1
                font: ZqDtText.caption.font
                color: ZqDtText.caption.color
            }
        }
        Row {
            spacing: 2
            Layout.alignment: Qt.AlignVCenter
            Item {
                height: 26
                width: hover.hovered ? 26 : 0
                clip: true
                anchors.verticalCenter: parent.verticalCenter
                Behavior on width { NumberAnimation { duration: 110; easing.type: Easing.OutCubic } }
                ZqIconButton {
                    accessibleName: "Previous"
                    objectName: "nowPlayingPillPrevious"
                    icon: "skip_previous_rounded"; size: 26; iconSize: 17
                    action: () => NowPlayingDisplay.playPrevious()
                }
            }
            NowPlayingPlayButton {
                objectName: "nowPlayingPillPlay"
                anchors.verticalCenter: parent.verticalCenter
                size: 30
                iconSize: 18
                showTooltip: false
            }
            Item {
                height: 26
                width: hover.hovered ? 26 : 0
                clip: true
                anchors.verticalCenter: parent.verticalCenter
                Behavior on width { NumberAnimation { duration: 110; easing.type: Easing.OutCubic } }
                ZqIconButton {
                    accessibleName: "Next"
                    objectName: "nowPlayingPillNext"
                    icon: "skip_next_rounded"; size: 26; iconSize: 17
                    action: () => NowPlayingDisplay.playNext()
                }
            }
            ZqIconButton {
                accessibleName: "Close the player"
                objectName: "nowPlayingPillClose"
                anchors.verticalCenter: parent.verticalCenter
                icon: "close_rounded"; size: 26; iconSize: 15
                danger: true
                action: () => NowPlayingController.closePillAndStop()
            }
        }
        Loader {
            objectName: "nowPlayingPillTrailing"
            Layout.alignment: Qt.AlignVCenter
            active: pill.trailing !== null
            sourceComponent: pill.trailing
        }
    }

    // The progress along the bottom edge.
    Rectangle {
        objectName: "nowPlayingPillProgress"
        x: 14
        y: pill.height - 4 - height
        height: 2
        radius: 1
        width: Math.max(0, pill.width - 14 - 70) * Math.min(1, Math.max(0, NowPlayingDisplay.progress))
        color: ZqDtColors.accent
    }

    // The frame, over the content and letting the pointer through.
    Rectangle {
        anchors.fill: parent
        anchors.margins: 1
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: ZqDtColors.border
    }
    // The fill sits under everything.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.margins: 1
        radius: 10
        color: ZqDtColors.elevatedBg
    }
}
