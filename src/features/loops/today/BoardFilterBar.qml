import QtQuick
import QtQuick.Controls
import Quarnhold

// Whose cards the board shows, as a row of chips with their counts; what does not fit on the
// row waits behind "More".
Item {
    id: bar
    objectName: "boardFilterBar"

    required property TodayScreenState pageState

    readonly property bool light: AppThemeService.isLightMode
    readonly property color accent: AppThemeService.accentColor
    readonly property color grey: light ? "#78787F" : "#9B9B9B"
    readonly property font labelFont: Qt.font({ family: "Urbanist", pixelSize: 13, weight: Font.DemiBold })
    readonly property font countFont: Qt.font({ family: "Urbanist", pixelSize: 13, weight: Font.Medium })
    readonly property var fit: (chips.choices, chips.layout(width, labelFont, countFont))

    implicitHeight: 32

    BoardFilterBarState {
        id: chips
        pageState: bar.pageState
    }

    component Chip: Rectangle {
        id: chip
        property bool selected: false
        property string label: ""
        property int count: 0
        property real labelLimit: 160
        property bool chevron: false
        property var action: null
        implicitWidth: content.implicitWidth + 22
        height: 32
        radius: 9
        color: selected ? Qt.rgba(bar.accent.r, bar.accent.g, bar.accent.b, bar.light ? 0.14 : 0.22)
                        : (bar.light ? Qt.rgba(0.10, 0.10, 0.18, 0.05) : Qt.rgba(1, 1, 1, 0.06))
        Row {
            id: content
            x: 11
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, chip.labelLimit)
                text: chip.label
                elide: Text.ElideRight
                maximumLineCount: 1
                font: bar.labelFont
                color: chip.selected ? ZqDtColors.textPrimary : ZqDtColors.textSecondary
            }
            Text {
                visible: chip.count >= 1
                anchors.verticalCenter: parent.verticalCenter
                text: chip.count
                font: bar.countFont
                color: bar.grey
            }
            ZqGlyph {
                visible: chip.chevron
                anchors.verticalCenter: parent.verticalCenter
                name: "expand_more"
                size: 18
                color: chip.selected ? ZqDtColors.textPrimary : ZqDtColors.textSecondary
            }
        }
        ZqPressArea {
            name: chip.label
            checkable: true
            checked: chip.selected
            anchors.fill: parent
            enabled: chip.action !== null
            onClicked: chip.action()
        }
    }

    Row {
        spacing: 6
        Repeater {
            model: chips.choices.slice(0, bar.fit.shown)
            Chip {
                required property var modelData
                objectName: "who_chip_" + modelData.id
                selected: modelData.selected
                label: modelData.label
                count: modelData.count
                action: () => chips.choose(modelData.id)
            }
        }
        Chip {
            id: moreChip
            objectName: "who_more"
            visible: bar.fit.more
            selected: bar.fit.moreSelected
            label: bar.fit.moreLabel
            labelLimit: 140
            chevron: true
            action: () => moreMenu.open()
            ToolTip.visible: moreHover.hovered
            ToolTip.text: "More"
            HoverHandler { id: moreHover }

            ZqMenu {
                id: moreMenu
                objectName: "who_more_menu"
                name: "More people"
                y: moreChip.height + 4
                width: 240
                background: Rectangle {
                    radius: 8
                    color: ZqDtColors.elevatedBg
                    border.width: 1
                    border.color: ZqDtColors.border
                }
                Repeater {
                    model: moreMenu.opened ? chips.choices.slice(bar.fit.shown) : []
                    ZqHoverable {
                        accessibleName: modelData.count >= 1 ? modelData.label + "  " + modelData.count : modelData.label
                        accessibleRole: Accessible.MenuItem
                        checkable: true
                        checked: modelData.selected
                        required property var modelData
                        objectName: "who_more_item_" + modelData.id
                        width: moreMenu.availableWidth
                        implicitHeight: 48
                        radius: 6
                        action: () => {
                            moreMenu.close()
                            chips.choose(modelData.id)
                        }
                        ZqGlyph {
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            visible: modelData.selected
                            name: "check"
                            size: 18
                            color: ZqDtColors.accent
                        }
                        Text {
                            x: 36
                            width: parent.width - 46
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.count >= 1 ? modelData.label + "  " + modelData.count : modelData.label
                            elide: Text.ElideRight
                            color: ZqDtColors.textPrimary
                            font: ZqDtText.body.font
                        }
                    }
                }
            }
        }
    }
}
