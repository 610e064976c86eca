import QtQuick
import QtQuick.Controls
import Quarnhold

// "While you slept": what the night shift found, in the companion thread. The decisions are
// NightShiftPanelState's.
Item {
    id: panel
    objectName: "nightShiftPanel"
    property string threadId: ""
    readonly property NightShiftPanelState nights: NightShiftPanelState { threadId: panel.threadId }

    width: parent ? parent.width : 600
    implicitHeight: nights.shown ? card.height + 16 : 0
    visible: nights.shown

    component NightView: Column {
        id: nightView
        property var view: ({})
        spacing: 10
        Text {
            visible: (nightView.view.message || "") !== ""
            width: parent.width
            text: nightView.view.message || ""
            wrapMode: Text.WordWrap
            font: ZqDtText.body.font
            color: ZqDtColors.textSecondary
        }
        Repeater {
            model: nightView.view.items || []
            delegate: Column {
                id: itemView
                objectName: "nightItem"
                required property var modelData
                width: nightView.width
                spacing: 6
                Text {
                    visible: itemView.modelData.title !== ""
                    width: parent.width
                    text: itemView.modelData.title
                    wrapMode: Text.WordWrap
                    font.family: ZqDtText.body.font.family
                    font.pixelSize: ZqDtText.body.font.pixelSize
                    font.weight: Font.DemiBold
                    color: ZqDtColors.textPrimary
                }
                TextEdit {
                    visible: itemView.modelData.line !== ""
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    text: itemView.modelData.line
                    wrapMode: Text.WordWrap
                    font: ZqDtText.body.font
                    color: ZqDtColors.textSecondary
                }
                Flow {
                    width: parent.width
                    spacing: 6
                    visible: itemView.modelData.links.length > 0
                    Repeater {
                        model: itemView.modelData.links
                        delegate: ZqHoverable {
                            id: chip
                            objectName: "nightLink"
                            required property var modelData
                            implicitWidth: Math.min(chipRow.implicitWidth + 16, 260)
                            implicitHeight: 26
                            radius: 13
                            tooltip: modelData.url
                            action: () => panel.nights.openLink(chip.modelData.url)
                            Rectangle { anchors.fill: parent; radius: 13; color: "transparent"; border.width: 1; border.color: ZqDtColors.border }
                            Row {
                                id: chipRow
                                x: 8
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                ZqGlyph { name: "open_in_new_rounded"; size: 13; color: ZqDtColors.accent; anchors.verticalCenter: parent.verticalCenter }
                                Text {
                                    width: Math.min(implicitWidth, 220)
                                    text: chip.modelData.label
                                    elide: Text.ElideRight
                                    font: ZqDtText.caption.font
                                    color: ZqDtColors.accent
                                }
                            }
                        }
                    }
                }
                Rectangle {
                    visible: itemView.modelData.hasDraft
                    width: parent.width
                    height: visible ? draftColumn.implicitHeight + 20 : 0
                    radius: 8
                    color: ZqDtColors.inputBg
                    border.width: 1
                    border.color: ZqDtColors.border
                    Column {
                        id: draftColumn
                        x: 10
                        y: 10
                        width: parent.width - 56
                        spacing: 4
                        Text { text: itemView.modelData.draftCaption || ""; font: ZqDtText.caption.font; color: ZqDtText.caption.color }
                        TextEdit {
                            width: parent.width
                            readOnly: true
                            selectByMouse: true
                            text: itemView.modelData.draftText || ""
                            wrapMode: Text.WordWrap
                            font: ZqDtText.body.font
                            color: ZqDtColors.textPrimary
                        }
                    }
                    ZqIconButton {
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.top: parent.top
                        anchors.topMargin: 6
                        icon: "content_copy_rounded"
                        tooltip: "Copy"
                        accessibleName: "Copy the draft \u201C" + (itemView.modelData.draftCaption || "").slice(0, 40) + "\u201D"
                        action: () => {
                            panel.nights.copyDraft(itemView.modelData.draftText)
                            AppToasts.copied("Draft copied to clipboard")
                        }
                    }
                }
                Row {
                    spacing: 8
                    Repeater {
                        model: [{ value: "useful", label: "Useful" }, { value: "not_useful", label: "Not useful" }]
                        delegate: ZqHoverable {
                            id: mark
                            accessibleName: mark.modelData.label
                            objectName: "nightMark_" + modelData.value
                            required property var modelData
                            readonly property bool chosen: itemView.modelData.feedback === modelData.value
                            implicitWidth: markText.implicitWidth + 20
                            implicitHeight: 26
                            radius: 6
                            selected: chosen
                            action: () => panel.nights.mark(nightView.view.date, itemView.modelData.index, mark.modelData.value)
                            Text {
                                id: markText
                                anchors.centerIn: parent
                                text: mark.modelData.label
                                font.family: ZqDtText.caption.font.family
                                font.pixelSize: ZqDtText.caption.font.pixelSize
                                font.weight: mark.chosen ? Font.DemiBold : Font.Normal
                                color: mark.chosen ? ZqDtColors.accent : ZqDtColors.textSecondary
                            }
                        }
                    }
                }
            }
        }
        Text {
            visible: (nightView.view.footer || "") !== ""
            width: parent.width
            text: nightView.view.footer || ""
            font: ZqDtText.caption.font
            color: ZqDtText.caption.color
        }
        Text {
            visible: (nightView.view.skipped || "") !== ""
            width: parent.width
            text: nightView.view.skipped || ""
            wrapMode: Text.WordWrap
            font: ZqDtText.caption.font
            color: ZqDtText.caption.color
        }
    }

    Rectangle {
        id: card
        objectName: "nightShiftCard"
        y: 8
        width: Math.min(panel.width, 820)
        x: (panel.width - width) / 2
        height: header.height + (panel.nights.collapsed ? 0 : body.height + 8)
        radius: 12
        color: ZqDtColors.panelBg
        border.width: 1
        border.color: ZqDtColors.border
        clip: true

        ZqHoverable {
            id: header
            accessibleName: panel.nights.title
            objectName: "nightShiftHeader"
            width: card.width
            implicitHeight: 44
            radius: 12
            action: () => panel.nights.toggleCollapsed()
            Row {
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                ZqGlyph { name: "bedtime_rounded"; size: 18; color: ZqDtColors.accent; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "nightShiftTitle"
                    width: Math.min(implicitWidth, card.width - 80)
                    anchors.verticalCenter: parent.verticalCenter
                    text: panel.nights.title
                    elide: Text.ElideRight
                    font: ZqDtText.bodyStrong.font
                    color: ZqDtText.bodyStrong.color
                }
            }
            ZqGlyph {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: panel.nights.collapsed ? "keyboard_arrow_down_rounded" : "keyboard_arrow_up_rounded"
                size: 18
                color: ZqDtColors.textSecondary
            }
        }

        Flickable {
            id: body
            visible: !panel.nights.collapsed
            x: 14
            y: header.height
            width: card.width - 28
            height: Math.min(Math.max((panel.Window.window ? panel.Window.window.height : 800) * 0.4, 160), 420, content.implicitHeight)
            contentHeight: content.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: content
                width: body.width
                spacing: 12
                Row {
                    visible: panel.nights.liveLine !== ""
                    spacing: 8
                    ZqSpinner { color: ZqDtColors.accent; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        objectName: "nightShiftLive"
                        width: Math.min(implicitWidth, body.width - 30)
                        text: panel.nights.liveLine
                        elide: Text.ElideRight
                        font: ZqDtText.caption.font
                        color: ZqDtText.caption.color
                    }
                }
                NightView { width: content.width; view: panel.nights.newest }
                Rectangle { visible: panel.nights.hasEarlier; width: content.width; height: 1; color: ZqDtColors.border }
                ZqHoverable {
                    accessibleName: "Earlier nights"
                    visible: panel.nights.hasEarlier
                    width: content.width
                    implicitHeight: 32
                    action: () => panel.nights.toggleEarlier()
                    Text { x: 4; anchors.verticalCenter: parent.verticalCenter; text: "Earlier nights"; font: ZqDtText.bodyStrong.font; color: ZqDtText.bodyStrong.color }
                    ZqGlyph {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        name: panel.nights.earlierOpen ? "keyboard_arrow_up_rounded" : "keyboard_arrow_down_rounded"
                        size: 18
                        color: ZqDtColors.textSecondary
                    }
                }
                Repeater {
                    model: panel.nights.earlierOpen ? panel.nights.earlier : []
                    delegate: Column {
                        id: earlierNight
                        required property var modelData
                        width: content.width
                        spacing: 6
                        ZqHoverable {
                            accessibleName: earlierNight.modelData.label + " · " + earlierNight.modelData.summary
                            width: parent.width
                            implicitHeight: 30
                            action: () => panel.nights.toggleNight(earlierNight.modelData.date)
                            Text {
                                x: 4
                                anchors.verticalCenter: parent.verticalCenter
                                text: earlierNight.modelData.label + " · " + earlierNight.modelData.summary
                                font: ZqDtText.body.font
                                color: ZqDtColors.textPrimary
                            }
                            ZqGlyph {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                name: earlierNight.modelData.expanded ? "keyboard_arrow_up_rounded" : "keyboard_arrow_down_rounded"
                                size: 16
                                color: ZqDtColors.textSecondary
                            }
                        }
                        NightView {
                            visible: earlierNight.modelData.expanded
                            x: 16
                            width: parent.width - 16
                            view: earlierNight.modelData.view
                        }
                    }
                }
            }
        }
    }
}
