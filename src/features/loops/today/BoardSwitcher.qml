import QtQuick
import QtQuick.Controls
import Quarnhold

// The active board's title; its menu switches boards, adds one, renames the active one and
// deletes boards (their cards go back to their home places).
Item {
    id: switcher

    required property TodayScreenState pageState
    // "large" (the list's title), "medium" (the desk header) or "small" (the narrow bar).
    property string size: "medium"
    // The page asks for a name and gives it to then.
    signal askName(string title, string initial, var then)

    readonly property real titleSize: size === "large" ? 32 : size === "medium" ? 26 : 20
    implicitWidth: face.implicitWidth
    implicitHeight: face.implicitHeight

    ZqHoverable {
        id: face
        objectName: "board_switcher"
        implicitWidth: faceRow.implicitWidth + 8
        implicitHeight: faceRow.implicitHeight + 4
        radius: 8
        tooltip: "Switch board"
        action: () => menu.open()
        Row {
            id: faceRow
            x: 4
            y: 2
            spacing: 2
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: switcher.pageState.boardTitle
                color: ZqDtColors.textPrimary
                font.pixelSize: switcher.titleSize
                font.weight: switcher.size === "small" ? Font.DemiBold : Font.Bold
                font.letterSpacing: switcher.size === "large" ? -0.5 : switcher.size === "medium" ? -0.3 : 0
            }
            ZqGlyph {
                anchors.verticalCenter: parent.verticalCenter
                name: "expand_more"
                size: switcher.size === "small" ? 19 : 22
                color: ZqDtColors.textSecondary
            }
        }
    }

    ZqMenu {
        id: menu
        objectName: "board_switcher_menu"
        name: "Boards"
        y: face.height + 4
        padding: 4
        width: 238
        // Read again at every opening.
        property var boards: []
        onAboutToShow: boards = switcher.pageState.boardRows()
        readonly property bool onMain: boards.some((b) => b.active && b.main) || boards.every((b) => !b.active)
        background: Rectangle {
            radius: 10
            color: AppThemeService.sheetBackground
            border.width: 1
            border.color: ZqDtColors.border
        }
        Repeater {
            model: menu.boards
            ZqHoverable {
                accessibleRole: Accessible.MenuItem
                id: boardRow
                accessibleName: boardRow.modelData.title
                required property var modelData
                objectName: "board_row_" + modelData.id
                width: 230
                implicitHeight: 42
                radius: 6
                action: () => {
                    menu.close()
                    switcher.pageState.switchBoard(modelData.id)
                }
                ZqGlyph {
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: boardRow.modelData.main ? "view_agenda" : "dashboard"
                    size: 18
                    color: boardRow.modelData.active ? ZqDtColors.accent : ZqDtColors.textTertiary
                }
                Text {
                    x: 38
                    width: parent.width - 38 - (bin.visible ? bin.width + 4 : 8)
                    anchors.verticalCenter: parent.verticalCenter
                    text: boardRow.modelData.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: boardRow.modelData.active ? ZqDtColors.accent : ZqDtColors.textPrimary
                    font.pixelSize: 14
                    font.weight: boardRow.modelData.active ? Font.DemiBold : Font.Normal
                }
                ZqIconButton {
                    id: bin
                    objectName: "board_delete_" + boardRow.modelData.id
                    visible: !boardRow.modelData.main
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "delete_outline"
                    size: 28
                    tooltip: "Delete this board (cards go back)"
                    action: () => {
                        menu.close()
                        switcher.pageState.deleteBoard(boardRow.modelData.id)
                    }
                }
            }
        }
        Item {
            width: 230
            height: 8
            Rectangle { anchors.centerIn: parent; width: parent.width - 8; height: 1; color: ZqDtColors.border }
        }
        ZqHoverable {
            accessibleRole: Accessible.MenuItem
            accessibleName: "New board"
            objectName: "board_new"
            width: 230
            implicitHeight: 38
            radius: 6
            action: () => {
                menu.close()
                switcher.askName("New board", "", (name) => switcher.pageState.addBoard(name))
            }
            ZqGlyph { x: 10; anchors.verticalCenter: parent.verticalCenter; name: "add"; size: 18; color: ZqDtColors.textSecondary }
            Text { x: 38; anchors.verticalCenter: parent.verticalCenter; text: "New board"; color: ZqDtColors.textPrimary; font.pixelSize: 14 }
        }
        ZqHoverable {
            accessibleRole: Accessible.MenuItem
            accessibleName: "Rename this board"
            objectName: "board_rename"
            visible: !menu.onMain
            width: 230
            implicitHeight: visible ? 38 : 0
            radius: 6
            action: () => {
                menu.close()
                const title = switcher.pageState.boardTitle
                switcher.askName("Rename " + title, title, (name) => switcher.pageState.renameBoard(name))
            }
            Text { x: 38; anchors.verticalCenter: parent.verticalCenter; text: "Rename this board"; color: ZqDtColors.textPrimary; font.pixelSize: 14 }
        }
    }
}
