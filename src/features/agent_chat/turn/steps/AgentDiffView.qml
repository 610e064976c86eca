import QtQuick
import QtQuick.Controls
import Quarnhold

// A unified diff as a compact block: the file and its counts, numbered coloured lines that
// scroll both ways, and how many lines were left out.
Rectangle {
    id: block
    objectName: "agentDiffView"

    required property var lines
    property var path: null
    property int maxLines: 60

    readonly property var shape: DiffBlockFormat.layout(lines, path, maxLines)
    readonly property real gutter: shape.gutterDigits * 6.5

    implicitHeight: column.implicitHeight
    color: Qt.rgba(0, 0, 0, 0.28)
    border.width: 1
    border.color: TurnInks.border
    radius: 6

    Column {
        id: column
        width: parent.width

        Item {
            objectName: "diffHeader"
            visible: block.shape.showHeader
            width: parent.width
            height: visible ? headerRow.implicitHeight + 11 : 0
            Row {
                id: headerRow
                x: 9
                y: 6
                width: parent.width - 18
                spacing: 0
                Text {
                    objectName: "diffPath"
                    width: parent.width - counts.width
                    text: block.shape.path
                    font.family: AppThemeService.monoFamily
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: TurnInks.faded(TurnInks.strongInk, 0.85)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Row {
                    id: counts
                    spacing: block.shape.added > 0 && block.shape.removed > 0 ? 6 : 0
                    Text {
                        objectName: "diffAdded"
                        visible: block.shape.added > 0
                        text: "+" + block.shape.added
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        color: TurnInks.added
                    }
                    Text {
                        objectName: "diffRemoved"
                        visible: block.shape.removed > 0
                        text: "\u2212" + block.shape.removed
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        color: TurnInks.removed
                    }
                }
            }
        }

        Flickable {
            id: body
            objectName: "diffBody"
            width: parent.width
            height: Math.min(320, rows.implicitHeight)
            contentWidth: Math.max(width, rows.implicitWidth)
            contentHeight: rows.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ZqScrollBar {}
            ScrollBar.horizontal: ScrollBar {}

            Column {
                id: rows
                width: body.contentWidth
                Repeater {
                    model: block.shape.rows
                    delegate: Rectangle {
                        id: row
                        required property var modelData
                        required property int index
                        readonly property bool hunk: modelData.kind === "hunk"
                        readonly property color ink: modelData.kind === "added" ? TurnInks.added
                            : modelData.kind === "removed" ? TurnInks.removed : TurnInks.faded(TurnInks.strongInk, 0.72)
                        objectName: "diffRow" + index
                        width: rows.width
                        implicitWidth: cells.implicitWidth + 18
                        height: cells.implicitHeight + (hunk ? 6 : 2)
                        color: hunk ? TurnInks.faded(TurnInks.mutedInk, 0.08)
                            : modelData.kind === "added" ? TurnInks.faded(TurnInks.added, 0.13)
                            : modelData.kind === "removed" ? TurnInks.faded(TurnInks.removed, 0.13) : "transparent"
                        Row {
                            id: cells
                            x: 9
                            y: row.hunk ? 3 : 1
                            Text {
                                visible: row.hunk
                                text: row.modelData.text
                                font.pixelSize: 10
                                color: TurnInks.faded(TurnInks.mutedInk, 0.75)
                            }
                            Text {
                                visible: !row.hunk
                                width: block.gutter
                                horizontalAlignment: Text.AlignRight
                                text: row.modelData.number
                                font.family: AppThemeService.monoFamily
                                font.pixelSize: 10
                                lineHeight: 1.5
                                color: TurnInks.faded(TurnInks.mutedInk, 0.38)
                            }
                            Item { visible: !row.hunk; width: 7; height: 1 }
                            Text {
                                visible: !row.hunk
                                text: row.modelData.sign
                                font.family: AppThemeService.monoFamily
                                font.pixelSize: 11
                                font.weight: Font.Bold
                                lineHeight: 1.45
                                color: TurnInks.faded(row.ink, 0.9)
                            }
                            Item { visible: !row.hunk; width: 5; height: 1 }
                            Text {
                                objectName: "diffText"
                                visible: !row.hunk
                                text: row.modelData.text
                                textFormat: Text.PlainText
                                font.family: AppThemeService.monoFamily
                                font.pixelSize: 11
                                lineHeight: 1.45
                                wrapMode: Text.NoWrap
                                color: row.ink
                            }
                        }
                    }
                }
            }
        }

        Item {
            width: parent.width
            height: block.shape.footer.length > 0 ? footer.implicitHeight + 12 : 5
            Text {
                id: footer
                objectName: "diffFooter"
                visible: text.length > 0
                x: 9
                y: 5
                text: block.shape.footer
                font.family: "Poppins"
                font.pixelSize: 10
                color: TurnInks.faded(TurnInks.mutedInk, 0.6)
            }
        }
    }
}
