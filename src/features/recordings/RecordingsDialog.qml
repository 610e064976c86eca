import QtQuick
import QtQuick.Controls
import Quarnhold

// A modal dialog of the recordings views on the sheet background: a title, its content, and a
// row of text actions ({label, run, accent, danger, name}).
Popup {
    id: root
    PopupNode { popup: root; name: root.title }
    focus: true
    property string title: ""
    property var actions: []
    default property alias body: holder.data
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(460, (parent ? parent.width : 500) - 48)
    modal: true
    padding: 22
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: "#80000000" }
    background: Rectangle { color: AppThemeService.sheetBackground; radius: 16; border.width: 1; border.color: AppThemeService.cardBorderColor }
    contentItem: Column {
        spacing: 16
        Text {
            width: parent.width
            text: root.title
            Accessible.role: Accessible.Heading
            Accessible.name: text
            wrapMode: Text.Wrap
            font.pixelSize: 18
            font.bold: true
            color: AppThemeService.textPrimary
        }
        Item {
            id: holder
            width: parent.width
            implicitHeight: childrenRect.height
            height: childrenRect.height
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Repeater {
                model: root.actions
                RecordingsTextButton {
                    required property var modelData
                    objectName: modelData.name || ("dialogAction_" + modelData.label)
                    label: modelData.label
                    tint: modelData.danger ? RecordingsViewRules.dangerColor()
                                           : modelData.accent ? AppThemeService.accentColor : AppThemeService.textSecondary
                    action: () => modelData.run()
                }
            }
        }
    }
}
