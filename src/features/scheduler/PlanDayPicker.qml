import QtQuick
import QtQuick.Controls
import Quarnhold

// A month of days to pick the plan's day from, today to a year on; the accent marks the pick.
Popup {
    id: picker
    PopupNode { popup: picker; name: "Plan a day" }
    objectName: "planDayPicker"
    focus: true
    property date firstDay: new Date()
    property date lastDay: new Date()
    property date shown: new Date()
    property var selected: null
    signal picked(date day)

    function start(initial, first, last) {
        selected = new Date(initial.getFullYear(), initial.getMonth(), initial.getDate())
        firstDay = new Date(first.getFullYear(), first.getMonth(), first.getDate())
        lastDay = new Date(last.getFullYear(), last.getMonth(), last.getDate())
        shown = new Date(initial.getFullYear(), initial.getMonth(), 1)
        open()
    }
    function turn(delta) {
        const next = new Date(shown.getFullYear(), shown.getMonth() + delta, 1)
        if (next < new Date(firstDay.getFullYear(), firstDay.getMonth(), 1)) return
        if (next > new Date(lastDay.getFullYear(), lastDay.getMonth(), 1)) return
        shown = next
    }
    function cells() {
        const out = []
        const first = new Date(shown.getFullYear(), shown.getMonth(), 1)
        const lead = (first.getDay() + 6) % 7
        for (let i = 0; i < lead; ++i) out.push(null)
        for (let d = 1; d <= new Date(shown.getFullYear(), shown.getMonth() + 1, 0).getDate(); ++d)
            out.push(new Date(shown.getFullYear(), shown.getMonth(), d))
        return out
    }

    parent: Overlay.overlay
    x: Math.round(((parent ? parent.width : 0) - width) / 2)
    y: Math.round(((parent ? parent.height : 0) - height) / 2)
    width: 320
    modal: true
    dim: true
    padding: 16
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 16
        color: AppThemeService.sheetBackground
        border.width: 1; border.color: AppThemeService.dividerColor
    }

    contentItem: Column {
        spacing: 8
        Item {
            width: parent.width; height: 32
            ZqIconButton { accessibleName: "Previous month"; anchors.left: parent.left; icon: "chevron_left_rounded"; action: function() { picker.turn(-1) } }
            Text {
                anchors.centerIn: parent
                text: Qt.formatDate(picker.shown, "MMMM yyyy")
                font.family: "Poppins"; font.pixelSize: 14; font.weight: Font.DemiBold
                color: AppThemeService.textPrimary
            }
            ZqIconButton { accessibleName: "Next month"; anchors.right: parent.right; icon: "chevron_right_rounded"; action: function() { picker.turn(1) } }
        }
        Grid {
            columns: 7
            width: parent.width
            Repeater {
                model: ["M", "T", "W", "T", "F", "S", "S"]
                delegate: Text {
                    required property string modelData
                    width: 288 / 7; horizontalAlignment: Text.AlignHCenter
                    text: modelData; font.family: "Poppins"; font.pixelSize: 11
                    color: AppThemeService.textHint
                }
            }
        }
        Grid {
            columns: 7
            width: parent.width
            Repeater {
                model: picker.opened ? picker.cells() : []
                delegate: Item {
                    id: cell
                    required property var modelData
                    readonly property bool selectable: modelData !== null && modelData >= picker.firstDay && modelData <= picker.lastDay
                    readonly property bool isPick: modelData !== null && picker.selected !== null && modelData.getTime() === picker.selected.getTime()
                    objectName: isPick ? "pickDaySelected" : (modelData === null ? "" : "pickDay_" + modelData.getDate())
                    width: 288 / 7; height: 36
                    Rectangle {
                        anchors.centerIn: parent
                        width: 32; height: 32; radius: 16
                        visible: (hover.containsMouse && cell.selectable) || cell.isPick
                        color: cell.isPick ? AppThemeService.accentColor : Qt.alpha(AppThemeService.accentColor, 0.25)
                    }
                    Text {
                        anchors.centerIn: parent
                        text: cell.modelData === null ? "" : cell.modelData.getDate()
                        font.family: "Poppins"; font.pixelSize: 13
                        color: cell.isPick ? "white" : cell.selectable ? AppThemeService.textPrimary : AppThemeService.textHint
                        opacity: cell.selectable ? 1 : 0.5
                    }
                    ZqPressArea {
                        name: cell.modelData === null ? "" : String(cell.modelData.getDate())
                        id: hover
                        anchors.fill: parent
                        hoverEnabled: true
                        enabled: cell.selectable
                        onClicked: { picker.picked(cell.modelData); picker.close() }
                    }
                }
            }
        }
    }
}
