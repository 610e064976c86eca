import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// The sheet (or, on wide screens, the 600 wide dialog) that answers an agent's decision:
// one request card, the checkboxes of a multiple choice, and a close button.
Item {
    id: root
    required property AgentDecisionSheetController controller
    property bool asDialog: true

    readonly property real screenHeight: Window.window ? Window.window.height : 800
    readonly property real keyboardHeight: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
    readonly property real sheetMax: 0.88 * (screenHeight - keyboardHeight)

    objectName: "decision_sheet"
    implicitWidth: asDialog ? 600 : (Window.window ? Window.window.width : 600)
    implicitHeight: Math.min(sheetMax, column.implicitHeight + 32)

    Rectangle {
        anchors.fill: parent
        anchors.bottomMargin: root.keyboardHeight
        radius: 20
        color: AppThemeService.sheetBackground
        clip: true

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 16
            spacing: 4

            ZqIconButton {
                objectName: "decision_close"
                Layout.alignment: Qt.AlignRight
                size: 32
                iconSize: 18
                icon: "close"
                color: RequestInks.mutedInk
                tooltip: "Close"
                action: () => root.controller.closeSheet()
            }

            RequestCard {
                Layout.fillWidth: true
                controller: root.controller.card
                keyPrefix: "decision"
                size: 0
                surface: false
                maxHeight: root.sheetMax - 56
                below: belowComponent
            }
        }
    }

    Component {
        id: belowComponent
        ColumnLayout {
            spacing: 2
            // What the card behind the decision is about, from the activity views.
            Loader {
                objectName: "decision_context"
                Layout.fillWidth: true
                Layout.bottomMargin: item && item.implicitHeight > 0 ? 8 : 0
                active: root.controller.contextBlock.toString() !== ""
                source: root.controller.contextBlock
                onLoaded: {
                    item.cardJson = root.controller.contextCard
                    item.snackbar.connect((text) => root.controller.contextSnackbar(text))
                }
            }
            Repeater {
                model: root.controller.multipleChoice ? root.controller.choices : []
                delegate: CheckBox {
                    required property var modelData
                    required property int index
                    objectName: "decision_choice_" + index
                    Layout.fillWidth: true
                    text: modelData.label
                    checked: modelData.checked
                    enabled: root.controller.waiting
                    onToggled: root.controller.setChoice(modelData.value, checked)
                }
            }
        }
    }
}
