import QtQuick
import QtQuick.Controls
import Quarnhold

// The picker of the settings sheet: a title and dense rows, the current one checked. Choosing
// a row closes it; dismissing it changes nothing.
Popup {
    id: root
    objectName: "option_sheet"
    focus: true
    property string title: ""
    property var options: []
    property string emptyText: ""
    signal chosen(string id)

    parent: Overlay.overlay
    modal: true
    dim: true
    width: Math.min(parent ? parent.width - 48 : 480, 520)
    height: Math.min(column.implicitHeight + 32, parent ? parent.height * 0.7 : 600)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        color: AppThemeService.scaffoldBackground
        radius: 20
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 20; color: parent.color }
    }

    Flickable {
        anchors.fill: parent
        anchors.margins: 16
        contentHeight: column.implicitHeight
        clip: true
        Column {
            id: column
            width: parent.width
            spacing: 2
            Text {
                text: root.title
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: AppThemeService.textPrimary
                bottomPadding: 8
            }
            Text {
                visible: root.options.length === 0 && root.emptyText !== ""
                text: root.emptyText
                font.pixelSize: 14
                color: AppThemeService.textSecondary
            }
            Repeater {
                model: root.options
                delegate: ZqHoverable {
                    required property var modelData
                    required property int index
                    objectName: "option_" + index
                    width: column.width
                    implicitHeight: optionText.implicitHeight + 16
                    clickable: modelData.enabled
                    action: () => { root.close(); root.chosen(modelData.id) }
                    Column {
                        id: optionText
                        x: 8
                        y: 8
                        width: parent.width - 44
                        spacing: 2
                        Text {
                            width: parent.width
                            text: modelData.title
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            color: modelData.enabled ? AppThemeService.textPrimary : AppThemeService.textSecondary
                        }
                        Text {
                            visible: text !== ""
                            width: parent.width
                            text: modelData.subtitle
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: AppThemeService.textSecondary
                        }
                    }
                    MaterialIcon {
                        visible: modelData.checked
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        name: "check"
                        size: 18
                        color: AppThemeService.accentColor
                    }
                }
            }
        }
    }
}
