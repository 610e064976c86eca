import QtQuick
import QtQuick.Controls
import Quarnhold

// "Whose cards": the Activity page's who-filter menu button. Everyone, Me, the agents offered
// and the person's avatars; a choice narrows the page's board.
Item {
    id: who
    objectName: "who_filter"

    required property TodayScreenState pageState

    readonly property bool light: AppThemeService.isLightMode
    readonly property color accent: AppThemeService.accentColor
    readonly property color grey: light ? "#78787F" : "#9B9B9B"
    readonly property color ink: filter.tinted ? AppThemeService.accentInk : grey

    ActivityWhoFilterState {
        id: filter
        pageState: who.pageState
    }

    implicitWidth: content.implicitWidth + 24
    implicitHeight: 40

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: filter.tinted ? Qt.rgba(who.accent.r, who.accent.g, who.accent.b, 0.16)
                             : (who.light ? Qt.rgba(0.10, 0.10, 0.18, 0.06) : Qt.rgba(1, 1, 1, 0.06))
    }

    ZqHoverable {
        objectName: "who_filter_button"
        anchors.fill: parent
        radius: 10
        tooltip: "Whose cards"
        action: () => menu.open()
        Row {
            id: content
            x: 12
            height: who.height
            spacing: 4
            Text {
                objectName: "who_filter_label"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 140)
                text: filter.label
                elide: Text.ElideRight
                maximumLineCount: 1
                color: who.ink
                font: ZqDtText.label.font
            }
            ZqGlyph { anchors.verticalCenter: parent.verticalCenter; name: "expand_more"; size: 18; color: who.ink }
        }
    }

    ZqMenu {
        id: menu
        objectName: "who_filter_menu"
        name: "Whose cards"
        y: who.height + 4
        padding: 4
        width: 220
        background: Rectangle {
            radius: 8
            color: ZqDtColors.elevatedBg
            border.width: 1
            border.color: ZqDtColors.border
        }
        Repeater {
            model: menu.opened ? filter.items : []
            delegate: Column {
                id: entry
                required property var modelData
                width: menu.availableWidth
                Rectangle {
                    visible: entry.modelData.divider
                    width: parent.width
                    height: visible ? 9 : 0
                    color: "transparent"
                    Rectangle { anchors.centerIn: parent; width: parent.width - 8; height: 1; color: ZqDtColors.border }
                }
                ZqHoverable {
                    accessibleRole: Accessible.MenuItem
                    accessibleName: entry.modelData.label
                    objectName: "who_filter_item_" + entry.modelData.value
                    width: parent.width
                    implicitHeight: 32
                    radius: 6
                    action: () => {
                        menu.close()
                        filter.choose(entry.modelData.value)
                    }
                    Text {
                        x: 10
                        width: parent.width - 20
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.modelData.label
                        elide: Text.ElideRight
                        color: ZqDtColors.textPrimary
                        font: ZqDtText.body.font
                    }
                }
            }
        }
    }
}
