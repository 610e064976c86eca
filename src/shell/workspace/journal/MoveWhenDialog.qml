import QtQuick
import QtQuick.Controls
import Quarnhold

// "By when?": asks when the person means to do a move before it goes on their list.
// open() starts it for a move; picked() carries the due-time fields of the request.
Popup {
    id: dialog
    PopupNode { popup: dialog; name: "By when?" }
    objectName: "moveWhenDialog"
    focus: true
    signal picked(var body)

    function show(text, hint) {
        when.open(text, hint)
        open()
    }

    readonly property color red: "#E5484D"

    parent: Overlay.overlay
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    width: Math.min(440, (parent ? parent.width : 440) - 48)
    modal: true
    dim: true
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 12
        color: ZqDtColors.elevatedBg
        border.width: 1
        border.color: ZqDtColors.border
    }

    MoveWhenSheetState { id: when }

    contentItem: Column {
        spacing: 14

        Text {
            text: "By when?"
            Accessible.role: Accessible.Heading
            Accessible.name: text
            font: ZqDtText.title.font
            color: ZqDtText.title.color
        }
        Text {
            width: parent.width
            text: when.moveText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font: ZqDtText.body.font
            color: ZqDtColors.textSecondary
        }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: when.chips
                ZqHoverable {
                    accessibleName: modelData.label
                    objectName: "moveWhenChip"
                    required property var modelData
                    radius: 14
                    implicitWidth: chipRow.implicitWidth + 24
                    implicitHeight: chipRow.implicitHeight + 12
                    action: () => when.selectChip(modelData.label)
                    Rectangle {
                        width: parent.width
                        height: parent.height
                        radius: 14
                        color: modelData.selected ? ZqDtColors.accentSubtle : "transparent"
                        border.width: 1
                        border.color: modelData.selected ? ZqDtColors.accent : ZqDtColors.border
                    }
                    Row {
                        id: chipRow
                        x: 12
                        y: 6
                        spacing: 4
                        ZqGlyph {
                            visible: modelData.selected
                            name: "check"
                            size: 14
                            color: ZqDtColors.accent
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: modelData.label
                            font: ZqDtText.label.font
                            color: modelData.selected ? ZqDtColors.accent : ZqDtColors.textPrimary
                        }
                    }
                }
            }
        }
        Row {
            spacing: 8
            ZqGhostButton {
                objectName: "moveWhenDate"
                icon: "calendar_today"
                label: when.dateLabel
                action: () => datePicker.open()
            }
            ZqGhostButton {
                objectName: "moveWhenTime"
                icon: "schedule"
                label: when.timeLabel
                action: () => timePicker.open()
            }
        }
        Text {
            objectName: "move_when_summary"
            width: parent.width
            wrapMode: Text.Wrap
            text: when.summary
            font: ZqDtText.label.font
            color: when.gone ? dialog.red : ZqDtColors.textSecondary
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            ZqGhostButton {
                label: "Cancel"
                action: () => dialog.close()
            }
            ZqButton {
                objectName: "move_when_add"
                label: "Add to list"
                action: when.gone ? null : () => {
                    const body = when.body
                    dialog.close()
                    dialog.picked(body)
                }
            }
        }
    }

    // The date picker: a month at a time, from today to a year on.
    Popup {
        id: datePicker
        objectName: "moveWhenDatePicker"
        PopupNode { popup: datePicker; name: "Pick a date" }
        focus: true
        property int month: when.pickerDate.getMonth()
        property int year: when.pickerDate.getFullYear()
        onAboutToShow: {
            month = when.pickerDate.getMonth()
            year = when.pickerDate.getFullYear()
        }
        function step(by) {
            const d = new Date(year, month + by, 1)
            month = d.getMonth()
            year = d.getFullYear()
        }
        x: Math.round((dialog.availableWidth - width) / 2)
        y: 40
        width: 280
        padding: 12
        modal: true
        dim: false
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            radius: 10
            color: ZqDtColors.elevatedBg
            border.width: 1
            border.color: ZqDtColors.borderStrong
        }
        contentItem: Column {
            spacing: 6
            Item {
                width: parent.width
                height: 30
                ZqIconButton { accessibleName: "Previous month"; icon: "chevron_left"; action: () => datePicker.step(-1) }
                Text {
                    anchors.centerIn: parent
                    text: Qt.locale().standaloneMonthName(datePicker.month) + " " + datePicker.year
                    font: ZqDtText.bodyStrong.font
                    color: ZqDtText.bodyStrong.color
                }
                ZqIconButton { accessibleName: "Next month"; anchors.right: parent.right; icon: "chevron_right"; action: () => datePicker.step(1) }
            }
            DayOfWeekRow {
                width: parent.width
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
                month: datePicker.month
                year: datePicker.year
                delegate: ZqHoverable {
                    id: day
                    accessibleName: day.model.day
                    required property var model
                    readonly property date first: when.firstDate
                    readonly property date last: when.lastDate
                    readonly property bool usable: model.month === grid.month
                        && model.date >= new Date(first.getFullYear(), first.getMonth(), first.getDate())
                        && model.date <= new Date(last.getFullYear(), last.getMonth(), last.getDate())
                    readonly property bool chosen: when.chip === "" && model.day === when.pickerDate.getDate()
                        && model.month === when.pickerDate.getMonth() && model.year === when.pickerDate.getFullYear()
                    implicitWidth: 34
                    implicitHeight: 30
                    radius: 15
                    selected: chosen
                    clickable: usable
                    action: usable ? () => { when.chooseDate(day.model.date); datePicker.close() } : null
                    Text {
                        width: day.width
                        height: 30
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: day.model.day
                        font: ZqDtText.label.font
                        color: day.chosen ? ZqDtColors.accent : day.usable ? ZqDtColors.textPrimary : ZqDtColors.textTertiary
                        opacity: day.model.month === grid.month ? 1 : 0.4
                    }
                }
            }
        }
    }

    // The time picker: hours and minutes in five-minute steps.
    Popup {
        id: timePicker
        objectName: "moveWhenTimePicker"
        PopupNode { popup: timePicker; name: "Pick a time" }
        focus: true
        x: Math.round((dialog.availableWidth - width) / 2)
        y: 40
        width: 220
        height: 260
        padding: 8
        modal: true
        dim: false
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            radius: 10
            color: ZqDtColors.elevatedBg
            border.width: 1
            border.color: ZqDtColors.borderStrong
        }
        component TimeColumn: ListView {
            id: column
            property int chosen: 0
            property var labelOf: (v) => "" + v
            signal chose(int value)
            width: 96
            height: parent.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            delegate: Component {
                ZqHoverable {
                    accessibleName: column.labelOf(modelData)
                    required property int modelData
                    width: column.width
                    implicitHeight: 28
                    radius: 6
                    selected: modelData === column.chosen
                    action: () => column.chose(modelData)
                    Text {
                        width: parent.width
                        height: 28
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: column.labelOf(modelData)
                        font: ZqDtText.label.font
                        color: modelData === column.chosen ? ZqDtColors.accent : ZqDtColors.textPrimary
                    }
                }
            }
        }

        contentItem: Row {
            spacing: 8
            TimeColumn {
                objectName: "moveWhenHours"
                model: 24
                chosen: when.hour
                labelOf: (h) => ((h % 12) === 0 ? 12 : h % 12) + (h < 12 ? " am" : " pm")
                Component.onCompleted: positionViewAtIndex(chosen, ListView.Center)
                onChose: (h) => when.chooseTime(h, when.minute)
            }
            TimeColumn {
                objectName: "moveWhenMinutes"
                model: [0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55]
                chosen: when.minute
                labelOf: (m) => ":" + (m < 10 ? "0" + m : m)
                onChose: (m) => { when.chooseTime(when.hour, m); timePicker.close() }
            }
        }
    }
}
