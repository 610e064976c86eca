import QtQuick
import Quarnhold

// "Edit Entry" as a bottom sheet of the entry's reading: the text in a field, Cancel and Save.
// While the edit is saved both buttons wait; the close button always works.
Item {
    id: sheet
    objectName: "entryEditSheet"
    required property EntryEditActions actions

    implicitWidth: 420
    implicitHeight: card.implicitHeight + 24

    Connections {
        target: sheet.actions
        function onCloseEditSheet() { Navigation.modals.closeTop(null) }
    }
    Component.onCompleted: field.text = actions.editText

    // A tap outside the field takes the focus away.
    // A tap outside the field takes the focus away: not a control.
    MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: sheet.forceActiveFocus() }

    GlassCard {
        id: card
        x: 12
        width: parent.width - 24
        radius: 20
        padding: 20
        Column {
            width: card.width - 40
            spacing: 16
            Item {
                width: parent.width
                height: 32
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Edit Entry"
                    font.family: "Urbanist"
                    font.pixelSize: 20
                    font.bold: true
                    color: AppThemeService.textPrimary
                }
                ZqHoverable {
                    accessibleName: "Close"
                    objectName: "entryEditSheetClose"
                    anchors.right: parent.right
                    implicitWidth: 32
                    implicitHeight: 32
                    radius: 16
                    action: () => Navigation.modals.closeTop(null)
                    Item {
                        width: 32
                        height: 32
                        ZqGlyph { anchors.centerIn: parent; name: "close"; size: 20; color: AppThemeService.iconColor }
                    }
                }
            }
            CustomTextField {
                id: field
                objectName: "entryEditSheetField"
                width: parent.width
                height: 170
                hint: "Update your entry..."
            }
            Row {
                width: parent.width
                spacing: 12
                AppPushButton {
                    objectName: "entryEditSheetCancel"
                    width: (parent.width - 12) / 2
                    text: "Cancel"
                    enabled: !sheet.actions.saving
                    onClicked: Navigation.modals.closeTop(null)
                }
                AppPushButton {
                    objectName: "entryEditSheetSave"
                    width: (parent.width - 12) / 2
                    text: sheet.actions.saving ? "" : "Save"
                    enabled: !sheet.actions.saving
                    highlighted: true
                    onClicked: sheet.actions.saveEdit(field.text)
                    ZqSpinner {
                        anchors.centerIn: parent
                        visible: sheet.actions.saving
                        width: 16
                        height: 16
                        color: AppThemeService.textPrimary
                    }
                }
            }
        }
    }
}
