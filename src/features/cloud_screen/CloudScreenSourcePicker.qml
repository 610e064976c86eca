import QtQuick
import Quarnhold

// Which screen or window of the other computer to view, over a dark veil.
Item {
    id: root
    objectName: "cloudScreenSourcePicker"
    required property var sources
    required property string currentId
    signal picked(string id)

    visible: false
    z: 50
    function open() { visible = true }
    function choose(id) { visible = false; if (id !== root.currentId) root.picked(id) }

    readonly property var placed: ScreenSourceLayout.placed(sources)
    readonly property var rows: ScreenSourceLayout.rows(sources)

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.6)
        // A tap beside the picker closes it; Cancel does for the keyboard.
        MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: root.visible = false }
    }
    Rectangle {
        objectName: "cloudScreenSourceDialog"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        height: Math.min(parent.height - 48, 560, content.implicitHeight + 48)
        radius: 16
        color: "#181B21"
        border.color: Qt.rgba(1, 1, 1, 0.08)
        MouseArea { anchors.fill: parent }

        Column {
            id: content
            anchors.fill: parent
            anchors.margins: 24
            spacing: 14
            Text { text: "Choose what to view"; font: ZqDtText.title.font; color: "white" }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: ScreenSourceLayout.subtitleFor(root.sources)
                font: ZqDtText.body.font
                color: Qt.rgba(1, 1, 1, 0.6)
            }
            Flickable {
                width: parent.width
                height: Math.min(contentHeight, 380)
                contentHeight: list.implicitHeight
                clip: true
                Column {
                    id: list
                    width: parent.width
                    spacing: 8
                    Item {
                        id: mapArea
                        visible: root.placed.length > 0
                        width: parent.width
                        readonly property var layout: ScreenSourceLayout.map(root.sources, width)
                        height: visible ? layout.height : 0
                        Item {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: mapArea.layout.width
                            height: mapArea.layout.height
                            Repeater {
                                model: root.placed
                                delegate: Rectangle {
                                    id: tile
                                    required property var modelData
                                    required property int index
                                    // The list of sources can grow a moment before the map is laid out again.
                                    readonly property rect at: mapArea.layout.tiles[index] ?? Qt.rect(0, 0, 0, 0)
                                    readonly property bool selected: modelData.id === root.currentId
                                    objectName: "cloudScreenMonitorTile"
                                    x: at.x + 2
                                    y: at.y + 2
                                    width: at.width - 4
                                    height: at.height - 4
                                    radius: 8
                                    color: selected ? Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.25) : Qt.rgba(1, 1, 1, 0.06)
                                    border.width: selected ? 2 : 1
                                    border.color: selected ? ZqDtColors.accent : Qt.rgba(1, 1, 1, 0.15)
                                    Column {
                                        anchors.centerIn: parent
                                        width: parent.width - 8
                                        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: tile.modelData.tileTitle; font: ZqDtText.bodyStrong.font; fontSizeMode: Text.HorizontalFit; color: "white" }
                                        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: tile.modelData.tileDetail; font: ZqDtText.caption.font; fontSizeMode: Text.HorizontalFit; color: Qt.rgba(1, 1, 1, 0.6) }
                                    }
                                    ZqPressArea { anchors.fill: parent; name: tile.modelData.tileTitle; onClicked: root.choose(tile.modelData.id) }
                                }
                            }
                        }
                    }
                    Item { visible: root.placed.length > 0 && root.rows.length > 0; width: 1; height: 8 }
                    Repeater {
                        model: root.rows
                        delegate: Rectangle {
                            id: row
                            required property var modelData
                            readonly property bool selected: modelData.id === root.currentId
                            objectName: "cloudScreenSourceRow"
                            width: list.width
                            height: 44
                            radius: 10
                            color: rowHover.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                            HoverHandler { id: rowHover }
                            Row {
                                anchors.fill: parent
                                anchors.leftMargin: 12
                                anchors.rightMargin: 12
                                spacing: 12
                                ZqGlyph {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: row.modelData.isScreen ? "monitor" : "web_asset"
                                    size: 20
                                    color: row.selected ? ZqDtColors.accent : Qt.rgba(1, 1, 1, 0.7)
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - 80
                                    text: row.modelData.label
                                    elide: Text.ElideRight
                                    font: row.selected ? ZqDtText.bodyStrong.font : ZqDtText.body.font
                                    color: "white"
                                }
                                ZqGlyph {
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: row.selected
                                    name: "check_rounded"
                                    size: 18
                                    color: ZqDtColors.accent
                                }
                            }
                            ZqPressArea { anchors.fill: parent; name: row.modelData.label; onClicked: root.choose(row.modelData.id) }
                        }
                    }
                }
            }
            Item {
                width: parent.width
                height: 36
                // A text button drawn for this dialog, which stays dark in both looks.
                Rectangle {
                    objectName: "cloudScreenSourceCancel"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: cancelLabel.implicitWidth + 28
                    height: 32
                    radius: 8
                    color: cancelHover.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                    Text {
                        id: cancelLabel
                        anchors.centerIn: parent
                        text: "Cancel"
                        font: ZqDtText.bodyStrong.font
                        color: ZqDtColors.accent
                    }
                    HoverHandler { id: cancelHover; cursorShape: Qt.PointingHandCursor }
                    ZqPressArea { anchors.fill: parent; name: "Cancel"; onClicked: root.visible = false }
                }
            }
        }
    }
}
