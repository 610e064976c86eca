import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// The card editor's date picker (1 January of last year to 1 January five years ahead) and
// its time picker (hour and minute). Dismissing either changes nothing.
Popup {
    id: picker
    objectName: "loopWhenPicker"
    PopupNode { popup: picker; name: "When" }
    focus: true
    property bool choosingTime: false
    property int month: 0
    property int year: 2000
    property date chosen: new Date()
    readonly property date first: new Date(new Date().getFullYear() - 1, 0, 1)
    readonly property date last: new Date(new Date().getFullYear() + 5, 0, 1)
    signal datePicked(date day)
    signal timePicked(int hour, int minute)
    // The button it opened from: the picker opens just under it (above when there is no room),
    // so it never covers the button beside it.
    property Item anchorItem: null

    function place() {
        if (!parent) return
        if (!anchorItem) {
            x = Math.round((parent.width - width) / 2)
            y = Math.round((parent.height - height) / 2)
            return
        }
        const at = anchorItem.mapToItem(parent, 0, 0)
        const h = implicitHeight
        const below = at.y + anchorItem.height + 6
        y = Math.round(below + h <= parent.height - 8 ? below : Math.max(8, at.y - h - 6))
        x = Math.round(Math.max(8, Math.min(at.x + (anchorItem.width - width) / 2, parent.width - width - 8)))
    }
    function commitTime() {
        hours.commitTyped()
        minutes.commitTyped()
        const h = hours.value, m = minutes.value
        close()
        timePicked(h, m)
    }

    function openDate(day, anchor) {
        // A due date outside the range opens on the nearest end of it.
        const d = day < first ? first : day > last ? last : day
        chosen = day
        month = d.getMonth()
        year = d.getFullYear()
        choosingTime = false
        anchorItem = anchor ?? null
        open()
        place()
    }
    function openTime(hour, minute, anchor) {
        hours.value = hour
        minutes.value = minute
        choosingTime = true
        anchorItem = anchor ?? null
        open()
        place()
    }
    function step(by) {
        const d = new Date(year, month + by, 1)
        if (d < new Date(first.getFullYear(), first.getMonth(), 1) || d > last) return
        month = d.getMonth()
        year = d.getFullYear()
    }

    parent: Overlay.overlay
    width: 300
    onImplicitHeightChanged: if (opened) place()
    padding: 14
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }
    background: Rectangle { radius: 14; color: ZqDtColors.elevatedBg; border.width: 1; border.color: ZqDtColors.borderStrong }

    contentItem: Column {
        spacing: 8

        Column {
            visible: !picker.choosingTime
            width: parent.width
            spacing: 6
            Item {
                width: parent.width
                height: 30
                ZqIconButton { accessibleName: "Previous month"; icon: "chevron_left"; action: () => picker.step(-1) }
                Text {
                    anchors.centerIn: parent
                    text: Qt.locale("en_US").standaloneMonthName(picker.month) + " " + picker.year
                    font: ZqDtText.bodyStrong.font
                    color: ZqDtText.bodyStrong.color
                }
                ZqIconButton { accessibleName: "Next month"; objectName: "loopWhenNext"; anchors.right: parent.right; icon: "chevron_right"; action: () => picker.step(1) }
            }
            DayOfWeekRow {
                width: parent.width
                locale: Qt.locale("en_GB")
                delegate: Text {
                    required property string shortName
                    text: shortName
                    horizontalAlignment: Text.AlignHCenter
                    font: ZqDtText.caption.font
                    color: ZqDtText.caption.color
                }
            }
            MonthGrid {
                id: grid
                width: parent.width
                month: picker.month
                year: picker.year
                locale: Qt.locale("en_GB")
                delegate: ZqHoverable {
                    id: cell
                    accessibleName: cell.model.day
                    required property var model
                    objectName: "loopWhenDay_" + model.year + "_" + (model.month + 1) + "_" + model.day
                    readonly property bool usable: model.month === grid.month && model.date >= picker.first && model.date <= picker.last
                    readonly property bool isChosen: model.day === picker.chosen.getDate()
                        && model.month === picker.chosen.getMonth() && model.year === picker.chosen.getFullYear()
                    implicitWidth: 36
                    implicitHeight: 30
                    radius: 15
                    selected: isChosen
                    clickable: usable
                    action: usable ? () => {
                        const day = new Date(cell.model.year, cell.model.month, cell.model.day)
                        picker.close()
                        picker.datePicked(day)
                    } : null
                    Text {
                        width: cell.width
                        height: 30
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: cell.model.day
                        font: ZqDtText.label.font
                        color: cell.isChosen ? ZqDtColors.accent : cell.usable ? ZqDtColors.textPrimary : ZqDtColors.textTertiary
                        opacity: cell.model.month === grid.month ? 1 : 0.4
                    }
                }
            }
        }

        Column {
            visible: picker.choosingTime
            width: parent.width
            spacing: 10
            Row {
                spacing: 10
                anchors.horizontalCenter: parent.horizontalCenter
                ZqSpinBox {
                    id: hours
                    objectName: "loopWhenHour"
                    from: 0
                    to: 23
                    editable: true
                    textFromValue: v => (v < 10 ? "0" : "") + v
                    Keys.onReturnPressed: picker.commitTime()
                    Keys.onEnterPressed: picker.commitTime()
                }
                Text { anchors.verticalCenter: parent.verticalCenter; text: ":"; font: ZqDtText.title.font; color: ZqDtText.title.color }
                ZqSpinBox {
                    id: minutes
                    objectName: "loopWhenMinute"
                    from: 0
                    to: 59
                    editable: true
                    textFromValue: v => (v < 10 ? "0" : "") + v
                    Keys.onReturnPressed: picker.commitTime()
                    Keys.onEnterPressed: picker.commitTime()
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                ZqGhostButton { label: "Cancel"; action: () => picker.close() }
                ZqButton {
                    objectName: "loopWhenSet"
                    label: "Set time"
                    // A minute typed without Tab or Enter counts too.
                    action: () => picker.commitTime()
                }
            }
        }
    }
}
