import QtQuick
import QtQuick.Layouts
import Quarnhold

// The player's queue: one row per song, the current one marked; a click plays that song.
Item {
    id: panel
    objectName: "desktopQueuePanel"

    Column {
        objectName: "queueEmpty"
        anchors.centerIn: parent
        width: parent.width - 32
        visible: NowPlayingDisplay.queue.count === 0
        ZqGlyph {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "queue_music_rounded"
            size: 26
            color: ZqDtColors.textTertiary
        }
        Item { width: 1; height: 12 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Nothing queued"
            font.family: ZqDtText.body.family
            font.pixelSize: ZqDtText.body.size
            font.weight: Font.DemiBold
            color: ZqDtColors.textPrimary
        }
        Item { width: 1; height: 4 }
        Text {
            width: parent.width
            text: "Play an album or playlist to build a queue."
            font: ZqDtText.caption.font
            color: ZqDtText.caption.color
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }

    ListView {
        id: list
        objectName: "queueList"
        anchors.fill: parent
        anchors.margins: 8
        visible: NowPlayingDisplay.queue.count > 0
        clip: true
        spacing: 2
        model: NowPlayingDisplay.queue
        boundsBehavior: Flickable.StopAtBounds
        delegate: ZqHoverable {
            id: row
            accessibleName: row.title + (row.artist !== "" ? ", " + row.artist : "")
            required property int index
            required property int number
            required property string title
            required property string artist
            required property string artworkUrl
            required property string durationText
            required property bool current
            objectName: "queueRow_" + index
            width: list.width
            height: 48
            radius: 6
            selected: current
            action: () => NowPlayingDisplay.playQueueRow(row.index)

            RowLayout {
                width: row.width
                height: row.height
                spacing: 0
                Item {
                    Layout.leftMargin: 6
                    Layout.preferredWidth: 20
                    Layout.fillHeight: true
                    ZqGlyph {
                        objectName: "queueRowNowIcon"
                        anchors.centerIn: parent
                        visible: row.current
                        name: NowPlayingDisplay.playing ? "equalizer_rounded" : "pause_rounded"
                        size: 14
                        color: ZqDtColors.accent
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: !row.current
                        text: row.number
                        font: ZqDtText.mono.font
                        color: ZqDtText.mono.color
                    }
                }
                TrackArtwork {
                    Layout.leftMargin: 6
                    artworkUrl: row.artworkUrl
                    size: 32
                    radius: 4
                }
                ColumnLayout {
                    Layout.leftMargin: 10
                    Layout.fillWidth: true
                    spacing: 1
                    Text {
                        Layout.fillWidth: true
                        text: row.title
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: ZqDtText.body.family
                        font.pixelSize: ZqDtText.body.size
                        font.weight: row.current ? Font.DemiBold : Font.Medium
                        color: row.current ? ZqDtColors.accent : ZqDtColors.textPrimary
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.artist
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: ZqDtText.caption.font
                        color: ZqDtText.caption.color
                    }
                }
                Text {
                    Layout.leftMargin: 8
                    Layout.rightMargin: 8
                    visible: row.durationText !== ""
                    text: row.durationText
                    font: ZqDtText.mono.font
                    color: ZqDtText.mono.color
                }
            }
        }
    }
}
