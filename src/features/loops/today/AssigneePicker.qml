import QtQuick
import QtQuick.Controls
import Quarnhold

// The composer's assignee menu button: the current assignee's face and name; the menu lists
// everyone of the directory. A choice reports the id, or nothing for Me.
Item {
    id: picker
    objectName: "assigneePicker"

    // The current assignee id; empty for none (Me).
    property string currentId: ""
    // Called with the chosen id, or undefined for Me.
    property var changeCallback: null
    signal picked(var id)

    readonly property bool light: AppThemeService.isLightMode
    readonly property color accent: AppThemeService.accentColor
    readonly property bool assigned: currentId !== ""
    readonly property var current: (AssigneeFaces.revision, AssigneeFaces.face(currentId))
    readonly property color ink: assigned ? AppThemeService.accentInk : (light ? "#78787F" : "#9B9B9B")

    implicitWidth: row.implicitWidth + 20
    implicitHeight: 30

    function choose(value) {
        const id = AssigneeFaces.pickedId(value)
        picker.picked(id)
        if (picker.changeCallback) picker.changeCallback(id)
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: picker.assigned ? Qt.rgba(picker.accent.r, picker.accent.g, picker.accent.b, 0.16) : "transparent"
        border.width: 1
        border.color: picker.assigned ? Qt.rgba(picker.accent.r, picker.accent.g, picker.accent.b, 0.40)
                                      : AppThemeService.cardBorderColor
    }

    ZqHoverable {
        objectName: "assigneePickerButton"
        anchors.fill: parent
        radius: height / 2
        tooltip: (AssigneeFaces.revision, AssigneeFaces.pickerTooltip(picker.currentId))
        action: () => menu.open()
        Row {
            id: row
            x: 10
            height: picker.height
            spacing: 6
            AssigneeFace { anchors.verticalCenter: parent.verticalCenter; assignee: picker.current; size: 17 }
            Text {
                objectName: "assigneePickerName"
                anchors.verticalCenter: parent.verticalCenter
                text: picker.current.name
                color: picker.ink
                font: Qt.font({ family: ZqDtText.body.font.family, pointSize: 11.5, weight: ZqDtText.body.font.weight })
            }
        }
    }

    ZqMenu {
        id: menu
        objectName: "assigneePickerMenu"
        name: "Assign to"
        y: picker.height + 4
        padding: 4
        width: 240
        background: Rectangle {
            radius: 8
            color: AppThemeService.sheetBackground
            border.width: 1
            border.color: AppThemeService.cardBorderColor
        }
        Repeater {
            model: menu.opened ? AssigneeFaces.everyone : []
            delegate: ZqHoverable {
                accessibleRole: Accessible.MenuItem
                id: item
                accessibleName: item.modelData.name
                required property var modelData
                objectName: "assigneePickerItem_" + modelData.id
                width: menu.availableWidth
                implicitHeight: 40
                radius: 6
                action: () => {
                    menu.close()
                    picker.choose(item.modelData.id)
                }
                Row {
                    x: 10
                    height: 40
                    spacing: 10
                    AssigneeFace { anchors.verticalCenter: parent.verticalCenter; assignee: item.modelData; size: 20 }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: item.modelData.name
                        color: AppThemeService.textPrimary
                        font: ZqDtText.body.font
                    }
                }
            }
        }
    }
}
