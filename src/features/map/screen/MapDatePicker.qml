import QtQuick
import QtQuick.Controls
import Quarnhold

// Picks a day of the last year: a month grid with the days after today and before a year ago
// dimmed. A pick is answered with the date; closing it picks nothing.
Popup {
    id: picker
    PopupNode { popup: picker; name: "Pick a date" }
    objectName: "mapDatePicker"
    focus: true
    signal picked(date day)
    property date shownMonth: new Date()
    readonly property date today: new Date()
    readonly property date first: new Date(today.getFullYear() - 1, today.getMonth(), today.getDate())

    function openAt(day) {
        shownMonth = new Date(day.getFullYear(), day.getMonth(), 1)
        open()
    }
    function step(months) {
        const m = new Date(shownMonth.getFullYear(), shownMonth.getMonth() + months, 1)
        if (m > today || new Date(m.getFullYear(), m.getMonth() + 1, 0) < first) return
        shownMonth = m
    }
    function selectable(d) {
        const day = new Date(d.getFullYear(), d.getMonth(), d.getDate())
        return day <= today && day >= new Date(first.getFullYear(), first.getMonth(), first.getDate())
    }

    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    modal: true
    padding: 16
    width: 320
    background: Rectangle {
        radius: 16
        color: AppThemeService.sheetBackground
        border.color: AppThemeService.cardBorderColor
    }

    contentItem: Column {
        spacing: 8
        Item {
            width: parent.width
            height: 36
            MapRoundButton {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                icon: "chevron_left"
                label: "Previous month"
                onTapped: picker.step(-1)
            }
            Text {
                anchors.centerIn: parent
                text: Qt.locale("C").monthName(picker.shownMonth.getMonth(), Locale.LongFormat) + " " + picker.shownMonth.getFullYear()
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppThemeService.textPrimary
            }
            MapRoundButton {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                icon: "chevron_right"
                label: "Next month"
                onTapped: picker.step(1)
            }
        }
        DayOfWeekRow {
            width: parent.width
            locale: Qt.locale("C")
            delegate: Text {
                required property string shortName
                text: shortName
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 11
                color: AppThemeService.textHint
            }
        }
        MonthGrid {
            id: grid
            width: parent.width
            month: picker.shownMonth.getMonth()
            year: picker.shownMonth.getFullYear()
            locale: Qt.locale("C")
            delegate: Rectangle {
                required property var model
                readonly property bool usable: model.month === grid.month && picker.selectable(model.date)
                implicitHeight: 34
                radius: 17
                color: area.containsMouse && usable ? AppThemeService.cardColorElevated : "transparent"
                Text {
                    anchors.centerIn: parent
                    text: model.day
                    font.pixelSize: 13
                    color: parent.usable ? AppThemeService.textPrimary : AppThemeService.textHint
                    opacity: model.month === grid.month ? 1 : 0.4
                }
                ZqPressArea {
                    name: model.day
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    enabled: parent.usable
                    onClicked: {
                        picker.picked(parent.model.date)
                        picker.close()
                    }
                }
            }
        }
    }
}
