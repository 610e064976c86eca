import QtQuick
import Quarnhold

// The palette over the content: a scrim that closes it and a panel with the search field and
// the results. The rows and every decision come from ZqCommandPalette.
Item {
    id: palette
    objectName: "commandPalette"

    Rectangle {
        objectName: "paletteScrim"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
        // A tap beside the palette closes it; Escape does for the keyboard.
        MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: ZqCommandPalette.close() }
    }

    Rectangle {
        id: panel
        objectName: "palettePanel"
        width: 560
        height: Math.min(460, column.implicitHeight)
        x: (palette.width - width) / 2
        y: Math.max(24, palette.height * 0.42 - 460 / 2)
        radius: 12
        color: ZqDtColors.elevatedBg
        border.color: ZqDtColors.border
        clip: true
        MouseArea { Accessible.ignored: true; anchors.fill: parent }  // clicks on the panel stay off the scrim

        Column {
            id: column
            width: panel.width

            ZqTextField {
                id: field
                objectName: "paletteField"
                x: 12
                y: 12
                width: panel.width - 24
                hint: "Go to a section, or play a song…"
                autofocus: true
                text: ZqCommandPalette.query
                onEdited: (text) => ZqCommandPalette.query = text
                onSubmitted: ZqCommandPalette.run()
                Keys.onPressed: (event) => {
                    // The field would take Ctrl+K as "delete to the end"; here it is the palette's own chord.
                    if (event.key === Qt.Key_K && event.modifiers === Qt.ControlModifier) { ZqCommandPalette.show(); event.accepted = true; return }
                    if (event.modifiers !== Qt.NoModifier && event.modifiers !== Qt.KeypadModifier) return
                    if (event.key === Qt.Key_Down) { ZqCommandPalette.move(1); event.accepted = true }
                    else if (event.key === Qt.Key_Up) { ZqCommandPalette.move(-1); event.accepted = true }
                    else if (event.key === Qt.Key_Escape) { ZqCommandPalette.close(); event.accepted = true }
                }
            }
            Item { width: 1; height: 12 }
            ZqDivider { width: panel.width }

            ListView {
                id: list
                objectName: "paletteResults"
                width: panel.width
                height: Math.min(contentHeight, 460 - 70)
                visible: count > 0
                clip: true
                interactive: contentHeight > height
                model: ZqCommandPalette.results
                currentIndex: ZqCommandPalette.selectedIndex
                highlightFollowsCurrentItem: false
                onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
                delegate: ZqHoverable {
                    id: row
                    accessibleName: row.modelData.title
                    required property var modelData
                    required property int index
                    readonly property bool isSelected: index === ZqCommandPalette.selectedIndex
                    objectName: "paletteRow_" + index
                    x: 8
                    width: list.width - 16
                    height: 48
                    radius: 8
                    selected: isSelected
                    action: () => ZqCommandPalette.runAt(index)
                    Item {
                        width: row.width
                        height: 48
                        Item {
                            id: lead
                            x: 12
                            width: 20
                            height: 20
                            anchors.verticalCenter: parent.verticalCenter
                            readonly property color tone: row.isSelected ? ZqDtColors.accent : ZqDtColors.textTertiary
                            ZqGlyph { visible: row.modelData.glyph === ""; name: row.modelData.icon; size: 20; color: lead.tone }
                            ZqNavGlyph { visible: row.modelData.glyph !== ""; glyph: row.modelData.glyph; size: 20; color: lead.tone }
                        }
                        Column {
                            anchors.left: lead.right
                            anchors.leftMargin: 12
                            anchors.right: enter.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                objectName: "paletteRowTitle"
                                width: parent.width
                                text: row.modelData.title
                                elide: Text.ElideRight
                                font: ZqDtText.body.font
                                color: row.isSelected ? ZqDtColors.accent : ZqDtColors.textPrimary
                            }
                            Text {
                                objectName: "paletteRowSubtitle"
                                width: parent.width
                                text: row.modelData.subtitle
                                elide: Text.ElideRight
                                font: ZqDtText.caption.font
                                color: ZqDtText.caption.color
                            }
                        }
                        Text {
                            id: enter
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.isSelected
                            text: "↵"
                            font: ZqDtText.body.font
                            color: ZqDtColors.textTertiary
                        }
                    }
                }
            }

            ZqEmptyState {
                objectName: "paletteEmpty"
                visible: list.count === 0
                width: panel.width
                icon: "search_off_rounded"
                title: "No matches"
            }
            Item { width: 1; height: 8 }
        }
    }

    Component.onCompleted: field.forceInputFocus()
}
