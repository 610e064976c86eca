import QtQuick
import Quarnhold

// The music page's left column: "Create music", the library's selections and the playlists.
Rectangle {
    id: sidebar
    objectName: "musicSidebar"
    required property DesktopMusicViewState view
    signal newPlaylist()
    // A selection chosen from the keyboard: the page gives the keyboard to its list.
    signal chosenByKeyboard(Item from)

    implicitWidth: 216
    color: ZqDtColors.panelBg

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: ZqDtColors.border
    }

    Column {
        id: top
        x: 12
        y: 16
        width: parent.width - 24
        spacing: 12
        ZqButton {
            objectName: "musicCreateButton"
            width: parent.width
            icon: "add_rounded"
            label: "Create music"
            action: () => sidebar.view.openCreate()
        }
    }

    ListView {
        objectName: "musicSidebarList"
        anchors.top: top.bottom
        anchors.topMargin: 12
        anchors.bottom: newPlaylistRow.top
        x: 8
        width: parent.width - 16
        clip: true
        model: sidebar.view.sidebar
        delegate: Item {
            id: entry
            required property string rowId
            required property string icon
            required property string label
            required property int count
            required property bool selected
            required property bool section
            width: ListView.view.width
            height: section ? (index === 0 ? 26 : 38) : 38
            required property int index

            Text {
                visible: entry.section
                x: 8
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 6
                text: entry.label.toUpperCase()
                font: ZqDtText.overline.font
                color: ZqDtText.overline.color
            }
            ZqHoverable {
                id: entryButton
                accessibleName: entry.label
                objectName: "musicSidebarItem_" + entry.label
                visible: !entry.section
                anchors.fill: parent
                radius: 8
                selected: entry.selected
                action: () => {
                    const byKeyboard = entryButton.activeFocus
                    sidebar.view.select(entry.rowId)
                    if (byKeyboard) sidebar.chosenByKeyboard(entryButton)
                }
                Row {
                    x: 10
                    width: parent.width - 20
                    height: parent.height
                    spacing: 10
                    ZqGlyph {
                        name: entry.icon
                        size: 18
                        color: entry.selected ? ZqDtColors.accent : ZqDtColors.textSecondary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        width: parent.width - 28 - (countText.visible ? countText.implicitWidth + 10 : 0)
                        text: entry.label
                        elide: Text.ElideRight
                        font.family: ZqDtText.body.family
                        font.pixelSize: ZqDtText.body.size
                        font.weight: entry.selected ? Font.DemiBold : Font.Medium
                        color: ZqDtColors.textPrimary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        id: countText
                        visible: entry.count > 0
                        text: entry.count
                        font: ZqDtText.mono.font
                        color: ZqDtColors.textTertiary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }

    ZqHoverable {
        id: newPlaylistRow
        accessibleName: "New playlist"
        objectName: "musicNewPlaylist"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        x: 8
        width: parent.width - 16
        height: 34
        radius: 8
        action: () => sidebar.newPlaylist()
        Row {
            x: 10
            height: parent.height
            spacing: 10
            ZqGlyph { name: "playlist_add_rounded"; size: 18; color: ZqDtColors.textSecondary; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "New playlist"; font: ZqDtText.body.font; color: ZqDtColors.textSecondary; anchors.verticalCenter: parent.verticalCenter }
        }
    }
}
