import QtQuick
import Quarnhold

// One entry of the journal list, under its day label when it starts a day.
Column {
    id: row
    required property string entryId
    required property string title
    required property bool processing
    required property bool isError
    required property string snippet
    required property string time
    required property string dayLabel
    required property bool selected
    required property var dots
    signal picked(string id)

    topPadding: dayLabel === "" ? 0 : 8

    Text {
        visible: row.dayLabel !== ""
        x: 20
        height: 26
        verticalAlignment: Text.AlignVCenter
        text: row.dayLabel
        font: ZqDtText.overline.font
        color: ZqDtText.overline.color
    }

    ZqHoverable {
        objectName: "journalEntryRow"
        x: 8
        width: row.width - 16
        height: content.implicitHeight + 20
        radius: 8
        selected: row.selected
        action: () => row.picked(row.entryId)

        Column {
            id: content
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 4

            Item {
                width: parent.width
                height: titleText.implicitHeight
                Text {
                    id: titleText
                    width: parent.width - 48
                    text: row.title
                    elide: Text.ElideRight
                    font.family: ZqDtText.bodyStrong.font.family
                    font.pixelSize: ZqDtText.bodyStrong.font.pixelSize
                    font.weight: Font.DemiBold
                    font.italic: row.processing
                    color: row.isError ? ZqDtColors.textSecondary : row.selected ? ZqDtColors.accent : ZqDtColors.textPrimary
                }
                ZqSpinner {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.processing
                    width: 11
                    height: 11
                    color: ZqDtColors.textTertiary
                }
                Text {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !row.processing
                    text: row.time
                    font: ZqDtText.mono.font
                    color: ZqDtText.mono.color
                }
            }
            Text {
                visible: row.snippet !== ""
                width: parent.width
                text: row.snippet
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font: ZqDtText.caption.font
                color: ZqDtText.caption.color
            }
            Row {
                visible: row.dots.length > 0
                spacing: 4
                Repeater {
                    model: row.dots
                    Rectangle {
                        required property var modelData
                        width: 7
                        height: 7
                        radius: 3.5
                        color: modelData.color
                    }
                }
            }
        }
    }
}
