import QtQuick
import QtQuick.Controls
import Quarnhold

// The card editor's date and time buttons side by side, with the picker they open.
ApplicationWindow {
    id: window
    width: 1000
    height: 700
    visible: true
    property int pickedHour: -1
    property int pickedMinute: -1

    Row {
        y: 200
        x: 300
        spacing: 8
        Rectangle { id: dateButton; objectName: "dateButton"; width: 180; height: 36 }
        Rectangle { id: timeButton; objectName: "timeButton"; width: 180; height: 36 }
    }
    LoopWhenPicker {
        id: picker
        objectName: "picker"
        onTimePicked: (hour, minute) => { window.pickedHour = hour; window.pickedMinute = minute }
    }
    function openTime() { picker.openTime(9, 0, timeButton) }
}
