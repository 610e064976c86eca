import QtQuick
import QtQuick.Layouts
import Quarnhold

// A pipe table: columns as wide as their widest cell, at least 280 wide, scrolling sideways
// inside the message rather than wrapping.
Flickable {
    id: root

    required property var rows
    property color baseColor: "white"
    property real fontSize: 15
    readonly property int columns: rows.length > 0 ? rows[0].length : 0
    readonly property color lineColor: Qt.rgba(baseColor.r, baseColor.g, baseColor.b, 0.14)

    implicitHeight: frame.height
    contentWidth: frame.width
    contentHeight: frame.height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Rectangle {
        id: frame
        width: Math.max(280, grid.implicitWidth)
        height: grid.implicitHeight
        radius: 8
        color: "transparent"
        border.color: root.lineColor
        border.width: 1

        GridLayout {
            id: grid
            width: frame.width
            columns: Math.max(1, root.columns)
            rowSpacing: 0
            columnSpacing: 0
            Repeater {
                model: root.columns > 0 ? root.rows.length * root.columns : 0
                delegate: Rectangle {
                    id: cell
                    required property int index
                    readonly property int row: Math.floor(index / root.columns)
                    readonly property int column: index % root.columns
                    objectName: "md_cell_" + row + "_" + column
                    implicitWidth: cellText.implicitWidth + 20
                    implicitHeight: cellText.implicitHeight + 12
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    color: row === 0 ? Qt.rgba(root.baseColor.r, root.baseColor.g, root.baseColor.b, 0.05) : "transparent"
                    border.color: root.lineColor
                    border.width: 0.5
                    AgentSpanText {
                        id: cellText
                        x: 10
                        y: 6
                        wrap: false
                        spans: root.rows[cell.row][cell.column]
                        baseColor: cell.row === 0 ? root.baseColor
                                                  : Qt.rgba(root.baseColor.r, root.baseColor.g, root.baseColor.b, 0.62)
                        fontSize: cell.row === 0 ? root.fontSize - 0.5 : root.fontSize
                        fontWeight: cell.row === 0 ? Font.Bold : Font.Normal
                    }
                }
            }
        }
    }
}
