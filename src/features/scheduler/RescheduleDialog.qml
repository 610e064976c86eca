import QtQuick
import QtQuick.Controls
import Quarnhold

// Picks a post's new day (today to 60 days on), then its time; the server decides whether it suits.
Popup {
    id: dialog
    PopupNode { popup: dialog; name: "Reschedule" }
    objectName: "rescheduleDialog"
    focus: true
    required property ScheduledPostsController controller
    property string draftId: ""
    property date day: new Date()
    property int hour: 9
    property int minute: 0

    // The day first, in its own month picker; dismissing it changes nothing. Then the time.
    function start(id) {
        draftId = id
        const at = controller.rescheduleStart(id)
        day = new Date(at.getFullYear(), at.getMonth(), at.getDate())
        hour = at.getHours()
        minute = at.getMinutes()
        datePicker.start(day, controller.pickerFirstDay(), controller.pickerLastDay())
    }

    // The screen's month picker for the day (its own window-bound popup).
    required property PlanDayPicker datePicker
    Connections {
        target: dialog.datePicker
        function onPicked(picked) {
            if (dialog.draftId === "") return
            dialog.day = picked
            dialog.open()
        }
    }

    parent: Overlay.overlay
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    width: 340
    modal: true
    dim: true
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 16
        color: AppThemeService.sheetBackground
        border.width: 1
        border.color: AppThemeService.dividerColor
    }

    component Stepper: Row {
        property string text: ""
        property var back: null
        property var forward: null
        spacing: 8
        ZqIconButton { accessibleName: "Earlier"; icon: "remove_rounded"; action: parent.back }
        Text {
            width: 150
            horizontalAlignment: Text.AlignHCenter
            anchors.verticalCenter: parent.verticalCenter
            text: parent.text
            font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.Medium
            color: ZqDtColors.textPrimary
        }
        ZqIconButton { accessibleName: "Later"; icon: "add_rounded"; action: parent.forward }
    }

    contentItem: Column {
        spacing: 14
        Text {
            text: "Reschedule"
            font.family: "Poppins"; font.pixelSize: 15; font.weight: Font.DemiBold
            color: ZqDtColors.textPrimary
        }
        Text {
            objectName: "rescheduleDay"
            text: Qt.formatDate(dialog.day, "ddd, MMM d")
            font.family: "Poppins"; font.pixelSize: 13
            color: ZqDtColors.textSecondary
        }
        Stepper {
            objectName: "rescheduleHour"
            text: "Hour " + (dialog.hour < 10 ? "0" : "") + dialog.hour
            back: function() { dialog.hour = (dialog.hour + 23) % 24 }
            forward: function() { dialog.hour = (dialog.hour + 1) % 24 }
        }
        Stepper {
            objectName: "rescheduleMinute"
            text: "Minute " + (dialog.minute < 10 ? "0" : "") + dialog.minute
            back: function() { dialog.minute = (dialog.minute + 45) % 60 }
            forward: function() { dialog.minute = (dialog.minute + 15) % 60 }
        }
        Row {
            anchors.right: parent.right
            spacing: 10
            ZqGhostButton { label: "Cancel"; action: function() { dialog.close() } }
            ZqButton {
                objectName: "rescheduleSave"
                label: "Save"
                action: function() {
                    const at = new Date(dialog.day.getFullYear(), dialog.day.getMonth(), dialog.day.getDate(), dialog.hour, dialog.minute, 0)
                    dialog.close()
                    dialog.controller.rescheduleById(dialog.draftId, at)
                }
            }
        }
    }
}
