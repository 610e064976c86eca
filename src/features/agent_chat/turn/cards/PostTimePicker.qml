import QtQuick
import QtQuick.Controls
import Quarnhold

// When a post goes out: a day of the month grid first, then its hour and minute. Cancelling
// either step changes nothing; the chosen moment is handed to picked().
Popup {
    id: picker
    PopupNode { popup: picker; name: "Post time" }
    objectName: "postTimePicker"
    focus: true
    property date first: new Date()
    property date last: new Date()
    property date start: new Date()
    property date day: new Date()
    property bool choosingTime: false
    property int month: 0
    property int year: 2000
    property int hour: 0
    property int minute: 0
    signal picked(date at)

    function openAt(at) {
        start = at
        month = at.getMonth()
        year = at.getFullYear()
        hour = at.getHours()
        minute = at.getMinutes()
        choosingTime = false
        open()
    }
    function step(by) {
        const d = new Date(year, month + by, 1)
        month = d.getMonth()
        year = d.getFullYear()
    }

    parent: Overlay.overlay
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    width: 300
    padding: 14
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 14
        color: ZqDtColors.elevatedBg
        border.width: 1
        border.color: ZqDtColors.borderStrong
    }

    contentItem: Column {
        spacing: 8

        // The day.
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
                ZqIconButton { accessibleName: "Next month"; objectName: "postTimePickerNext"; anchors.right: parent.right; icon: "chevron_right"; action: () => picker.step(1) }
            }
            DayOfWeekRow {
                width: parent.width
                // The person's locale decides the first day of the week, as on the calendar.
                locale: Qt.locale()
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
                objectName: "postTimePickerDays"
                width: parent.width
                month: picker.month
                year: picker.year
                locale: Qt.locale()
                delegate: ZqHoverable {
                    id: cell
                    accessibleName: cell.model.day
                    required property var model
                    objectName: "postTimeDay_" + model.year + "_" + (model.month + 1) + "_" + model.day
                    readonly property bool usable: model.month === grid.month
                        && model.date >= new Date(picker.first.getFullYear(), picker.first.getMonth(), picker.first.getDate())
                        && model.date <= new Date(picker.last.getFullYear(), picker.last.getMonth(), picker.last.getDate())
                    readonly property bool chosen: model.day === picker.start.getDate()
                        && model.month === picker.start.getMonth() && model.year === picker.start.getFullYear()
                    implicitWidth: 36
                    implicitHeight: 30
                    radius: 15
                    selected: chosen
                    clickable: usable
                    action: usable ? () => {
                        picker.day = new Date(cell.model.year, cell.model.month, cell.model.day)
                        picker.choosingTime = true
                    } : null
                    Text {
                        width: cell.width
                        height: 30
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: cell.model.day
                        font: ZqDtText.label.font
                        color: cell.chosen ? ZqDtColors.accent : cell.usable ? ZqDtColors.textPrimary : ZqDtColors.textTertiary
                        opacity: cell.model.month === grid.month ? 1 : 0.4
                    }
                }
            }
        }

        // The hour and minute.
        Column {
            visible: picker.choosingTime
            width: parent.width
            spacing: 10
            Text {
                text: Qt.formatDate(picker.day, "ddd d MMM yyyy")
                font: ZqDtText.bodyStrong.font
                color: ZqDtText.bodyStrong.color
            }
            Row {
                spacing: 10
                anchors.horizontalCenter: parent.horizontalCenter
                ZqSpinBox {
                    id: hours
                    objectName: "postTimeHour"
                    from: 0
                    to: 23
                    value: picker.hour
                    editable: true
                    onValueModified: picker.hour = value
                    textFromValue: v => (v < 10 ? "0" : "") + v
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: ":"
                    font: ZqDtText.title.font
                    color: ZqDtText.title.color
                }
                ZqSpinBox {
                    id: minutes
                    objectName: "postTimeMinute"
                    from: 0
                    to: 59
                    value: picker.minute
                    editable: true
                    onValueModified: picker.minute = value
                    textFromValue: v => (v < 10 ? "0" : "") + v
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                ZqGhostButton {
                    label: "Cancel"
                    action: () => picker.close()
                }
                ZqButton {
                    objectName: "postTimeSet"
                    label: "Set time"
                    action: () => {
                        hours.commitTyped()
                        minutes.commitTyped()
                        const at = new Date(picker.day.getFullYear(), picker.day.getMonth(), picker.day.getDate(),
                                            picker.hour, picker.minute, 0)
                        picker.close()
                        picker.picked(at)
                    }
                }
            }
        }
    }
}
