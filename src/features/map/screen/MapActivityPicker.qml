import QtQuick
import QtQuick.Controls
import Quarnhold

// "How did you make this trip?": four choices and free text; the answer goes to the
// controller's correction. Closing it sends nothing.
Popup {
    id: picker
    PopupNode { popup: picker; name: "How did you make this trip?" }
    objectName: "mapActivityPicker"
    focus: true
    required property var controller
    property int segmentIndex: -1
    property var facts: ({})
    property bool custom: false

    function openFor(index) {
        segmentIndex = index
        facts = controller.moveFacts(index)
        custom = false
        customField.text = ""
        open()
    }
    function choose(activity) {
        const text = activity.trim()
        if (text === "") return
        close()
        controller.correctActivityAt(segmentIndex, text)
    }

    parent: Overlay.overlay
    width: parent ? Math.min(parent.width, 560) : 400
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    modal: true
    padding: 0
    background: Item {}
    contentItem: Rectangle {
        implicitHeight: col.implicitHeight + 30
        radius: 20
        color: AppThemeService.sheetBackground
        border.color: AppThemeService.cardBorderColor
        Column {
            id: col
            x: 16
            y: 10
            width: parent.width - 32
            spacing: 0
            Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 36; height: 4; radius: 2; color: AppThemeService.dividerColor }
            Item { width: 1; height: 14 }
            Text { text: "How did you make this trip?"; font.pixelSize: 15; font.bold: true; color: AppThemeService.textPrimary }
            Item { width: 1; height: 3 }
            Text { objectName: "mapActivityFacts"; text: picker.facts.facts || ""; font.pixelSize: 12; color: AppThemeService.textSecondary }
            Item { width: 1; height: 14 }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: [["walking", "Walked", "directions_walk"], ["cycling", "Cycled", "directions_bike"],
                            ["in_vehicle", "Drove", "directions_car"], ["running", "Ran", "directions_run"], ["", "Something else", "add"]]
                    delegate: Rectangle {
                        required property var modelData
                        readonly property bool selected: modelData[0] === "" ? picker.custom : picker.facts.activity === modelData[0]
                        width: choiceRow.implicitWidth + 26
                        height: choiceRow.implicitHeight + 18
                        radius: 10
                        color: selected ? Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.14)
                                        : AppThemeService.cardColor
                        border.color: selected ? AppThemeService.accentColor : AppThemeService.cardBorderColor
                        Row {
                            id: choiceRow
                            anchors.centerIn: parent
                            spacing: 6
                            MaterialIcon { name: modelData[2]; size: 15; color: selected ? AppThemeService.accentColor : AppThemeService.textSecondary }
                            Text {
                                text: modelData[1]
                                font.pixelSize: 12
                                font.weight: selected ? Font.DemiBold : Font.Medium
                                color: selected ? AppThemeService.accentColor : AppThemeService.textPrimary
                            }
                        }
                        ZqPressArea {
                            name: modelData[1]
                            checkable: true
                            checked: selected
                            anchors.fill: parent
                            onClicked: {
                                if (modelData[0] === "") {
                                    picker.custom = !picker.custom
                                    if (picker.custom) customField.forceInputFocus()
                                } else {
                                    picker.choose(modelData[0])
                                }
                            }
                        }
                    }
                }
            }
            Item { visible: picker.custom; width: 1; height: 12 }
            Row {
                visible: picker.custom
                width: parent.width
                spacing: 8
                ZqTextField {
                    id: customField
                    width: parent.width - customSave.width - 8
                    height: 38
                    icon: "edit"
                    hint: "Bus, train, auto, taxi…"
                    onSubmitted: picker.choose(text)
                }
                MapSaveButton {
                    id: customSave
                    onTapped: picker.choose(customField.text)
                }
            }
            Item { width: 1; height: 12 }
            Row {
                spacing: 6
                MaterialIcon { name: "auto_awesome"; size: 12; color: AppThemeService.textHint }
                Text { text: "Telling us fixes this trip, and sharpens the guess on your next one."; font.pixelSize: 11; color: AppThemeService.textHint }
            }
        }
    }
}
