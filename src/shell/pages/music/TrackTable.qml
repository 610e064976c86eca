import QtQuick
import QtQuick.Controls
import Quarnhold

// The songs of the selection as a table: columns drop as the page narrows, each row shows its
// state (stage, failure, published), follows the player and opens the song menu.
Item {
    id: table
    objectName: "trackTable"
    required property DesktopMusicViewState view
    required property var rows
    signal menuRequested(string key, Item anchor, real x, real y)
    // The row the keyboard was last on, until it goes elsewhere on the page (a menu or dialog
    // over the page keeps it).
    property string keyboardRow: ""
    Connections {
        target: table.Window.window
        function onActiveFocusItemChanged() {
            const at = table.Window.activeFocusItem
            if (table.keyboardRow === "" || !at || !at.activeFocusOnTab) return
            for (let up = at; up; up = up.parent)
                if (up === table || up === table.Overlay.overlay) return
            table.keyboardRow = ""
        }
    }

    readonly property int columnSet: view.columnSet(width)
    readonly property bool showArtist: columnSet <= 2
    readonly property bool showMood: columnSet === 0
    readonly property bool showPlays: columnSet <= 1
    readonly property color danger: "#E5484D"

    Item {
        id: header
        objectName: "trackTableHeader"
        width: parent.width
        height: 30
        Row {
            x: 32
            width: parent.width - 64
            height: parent.height
            component HeaderCell: Text {
                font: ZqDtText.overline.font
                color: ZqDtText.overline.color
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
            }
            HeaderCell { width: 44; text: "#" }
            HeaderCell {
                width: parent.width - 44 - 64 - 88 - (table.showArtist ? 170 : 0) - (table.showMood ? 130 : 0) - (table.showPlays ? 70 : 0)
                text: "TITLE"
            }
            HeaderCell { visible: table.showArtist; width: visible ? 170 : 0; text: "ARTIST" }
            HeaderCell { visible: table.showMood; width: visible ? 130 : 0; text: "MOOD" }
            HeaderCell { visible: table.showPlays; width: visible ? 70 : 0; text: "PLAYS" }
            HeaderCell { width: 64; text: "TIME" }
            Item { width: 88; height: 1 }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: ZqDtColors.border }
    }

    ListView {
        id: list
        objectName: "trackTableList"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: table.rows
        footer: Item { height: 16 }
        boundsBehavior: Flickable.StopAtBounds
        onContentYChanged: table.view.scrolled(contentY - originY, Math.max(0, contentHeight - height))
        delegate: Item {
            id: row
            required property string rowId
            required property int index
            required property string title
            required property string artist
            required property string mood
            required property string plays
            required property string time
            required property string artworkUrl
            required property string pillKind
            required property string pillLabel
            required property string pillTooltip
            required property bool published
            required property bool playable
            required property bool current
            required property bool playing
            objectName: "trackRow_" + title
            width: ListView.view.width
            height: 46
            // The keyboard on the row or one of its buttons shows them as the mouse over it does,
            // and they stay while a menu or dialog opened from there is up, for the keyboard to
            // come back to.
            readonly property bool keyboardInside: activeFocus || playButton.activeFocus || moreButton.activeFocus || queueButton.activeFocus
            onKeyboardInsideChanged: if (keyboardInside) table.keyboardRow = rowId
            readonly property bool hovered: rowMouse.containsMouse || playButton.hovered || moreButton.hovered || queueButton.hovered
                                            || keyboardInside || table.keyboardRow === rowId
            // For the keyboard and a screen reader the row is the song: Return plays it, Space
            // plays or pauses, the menu key opens its menu.
            activeFocusOnTab: true
            Accessible.role: Accessible.ListItem
            Accessible.name: row.artist !== "" ? row.title + ", " + row.artist : row.title
            Accessible.selected: row.current
            Accessible.focusable: true
            Accessible.onPressAction: table.view.play(row.rowId)
            Keys.onReturnPressed: table.view.play(row.rowId)
            Keys.onEnterPressed: table.view.play(row.rowId)
            Keys.onSpacePressed: table.view.pressRowButton(row.rowId)
            Keys.onMenuPressed: table.menuRequested(row.rowId, row, row.width / 2, row.height / 2)
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                    table.menuRequested(row.rowId, row, row.width / 2, row.height / 2)
                    event.accepted = true
                }
            }
            ZqFocusRing { x: 13; width: row.width - 26; targetRadius: 6 }

            Rectangle {
                x: 16
                y: 1
                width: parent.width - 32
                height: parent.height - 2
                radius: 6
                color: row.current ? ZqDtColors.selected
                                   : row.hovered ? (ZqDtColors.light ? Qt.rgba(0, 0, 0, 0.05) : Qt.rgba(1, 1, 1, 0.06)) : "transparent"
            }
            MouseArea {
                id: rowMouse
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onDoubleClicked: table.view.play(row.rowId)
                onClicked: (mouse) => {
                    if (mouse.button === Qt.RightButton) table.menuRequested(row.rowId, row, mouse.x, mouse.y)
                }
            }
            Row {
                x: 32
                width: parent.width - 64
                height: parent.height
                Item {
                    width: 44
                    height: parent.height
                    ZqIconButton {
                        id: playButton
                        accessibleName: "Play " + row.title
                        checkable: true
                        checked: row.playing
                        objectName: "trackRowPlay"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.hovered && row.playable
                        size: 26
                        iconSize: 18
                        color: ZqDtColors.textPrimary
                        icon: row.playing ? "pause_rounded" : "play_arrow_rounded"
                        action: () => table.view.pressRowButton(row.rowId)
                    }
                    ZqGlyph {
                        visible: !playButton.visible && row.playing
                        anchors.verticalCenter: parent.verticalCenter
                        name: "graphic_eq_rounded"
                        size: 14
                        color: ZqDtColors.accent
                    }
                    Text {
                        visible: !playButton.visible && !row.playing
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.index + 1
                        font: ZqDtText.mono.font
                        color: ZqDtColors.textTertiary
                    }
                }
                Item {
                    width: parent.width - 44 - 64 - 88 - (table.showArtist ? 170 : 0) - (table.showMood ? 130 : 0) - (table.showPlays ? 70 : 0)
                    height: parent.height
                    TrackArtwork {
                        id: art
                        artworkUrl: row.artworkUrl
                        size: 32
                        radius: 4
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        id: titleText
                        x: art.width + 12
                        width: Math.min(implicitWidth, parent.width - x - (mark.visible ? mark.width + 8 : 0))
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.title
                        elide: Text.ElideRight
                        font.family: ZqDtText.body.family
                        font.pixelSize: ZqDtText.body.size
                        font.weight: Font.Medium
                        color: row.current ? ZqDtColors.accent : ZqDtColors.textPrimary
                    }
                    Item {
                        id: mark
                        x: titleText.x + titleText.width + 8
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.pillKind !== "" || row.published
                        width: row.pillKind !== "" ? pill.width : 12
                        height: row.pillKind !== "" ? pill.height : 12
                        ZqHoverable {
                            id: pill
                            objectName: "trackRowPill"
                            visible: row.pillKind !== ""
                            clickable: false
                            tooltip: row.pillTooltip
                            hoverColor: "transparent"
                            implicitWidth: pillText.implicitWidth + 12
                            implicitHeight: pillText.implicitHeight + 2
                            readonly property color tone: row.pillKind === "failed" ? table.danger : ZqDtColors.textSecondary
                            Rectangle {
                                anchors.fill: parent
                                radius: 4
                                color: Qt.rgba(pill.tone.r, pill.tone.g, pill.tone.b, 0.14)
                            }
                            Text {
                                id: pillText
                                objectName: "trackRowPillLabel"
                                anchors.centerIn: parent
                                text: row.pillLabel
                                font.family: ZqDtText.caption.family
                                font.pixelSize: ZqDtText.caption.size
                                font.weight: Font.DemiBold
                                color: pill.tone
                            }
                        }
                        ZqGlyph {
                            objectName: "trackRowPublished"
                            visible: row.pillKind === "" && row.published
                            name: "public_rounded"
                            size: 12
                            color: ZqDtColors.textTertiary
                        }
                    }
                }
                Text {
                    visible: table.showArtist
                    width: visible ? 170 : 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.artist
                    elide: Text.ElideRight
                    font: ZqDtText.body.font
                    color: ZqDtColors.textSecondary
                }
                Item {
                    visible: table.showMood
                    width: visible ? 130 : 0
                    height: parent.height
                    Text {
                        visible: row.mood === "—"
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.mood
                        font: ZqDtText.body.font
                        color: ZqDtColors.textSecondary
                    }
                    Rectangle {
                        visible: row.mood !== "—"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(moodText.implicitWidth + 16, parent.width - 8)
                        height: moodText.implicitHeight + 4
                        radius: 4
                        color: "transparent"
                        border.width: 1
                        border.color: ZqDtColors.border
                        Text {
                            id: moodText
                            anchors.centerIn: parent
                            width: parent.width - 16
                            text: row.mood
                            elide: Text.ElideRight
                            font: ZqDtText.caption.font
                            color: ZqDtText.caption.color
                        }
                    }
                }
                Text {
                    visible: table.showPlays
                    width: visible ? 70 : 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.plays
                    font: ZqDtText.mono.font
                    color: ZqDtColors.textSecondary
                }
                Text {
                    width: 64
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.time
                    font: ZqDtText.mono.font
                    color: ZqDtColors.textSecondary
                }
                Row {
                    width: 88
                    height: parent.height
                    layoutDirection: Qt.RightToLeft
                    opacity: row.hovered ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 110 } }
                    ZqIconButton {
                        id: moreButton
                        objectName: "trackRowMore"
                        anchors.verticalCenter: parent.verticalCenter
                        size: 26
                        iconSize: 16
                        icon: "more_horiz_rounded"
                        tooltip: "More"
                        accessibleName: "More for " + row.title
                        action: row.hovered ? () => table.menuRequested(row.rowId, moreButton, 0, moreButton.height) : null
                    }
                    ZqIconButton {
                        id: queueButton
                        objectName: "trackRowQueue"
                        visible: row.playable
                        anchors.verticalCenter: parent.verticalCenter
                        size: 26
                        iconSize: 16
                        icon: "playlist_add_rounded"
                        tooltip: "Add to queue"
                        accessibleName: "Add " + row.title + " to queue"
                        action: row.hovered ? () => table.view.choose(row.rowId, "queue") : null
                    }
                }
            }
        }
    }
}
