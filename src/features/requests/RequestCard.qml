import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// One request in full size, or its settled line. Every decision lives in the controller.
Item {
    id: root
    required property RequestCardController controller
    required property string keyPrefix

    objectName: keyPrefix + "_card"
    implicitWidth: 420
    implicitHeight: column.implicitHeight
    Accessible.name: controller.kindLabel

    ColumnLayout {
        id: column
        width: root.width
        spacing: 6

        Label {
            objectName: root.keyPrefix + "_answered"
            visible: root.controller.settled
            text: root.controller.settledLine
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Label {
            objectName: root.keyPrefix + "_meta"
            visible: !root.controller.settled && text.length > 0
            text: root.controller.metaLine
            font.pixelSize: 11
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Label {
            objectName: root.keyPrefix + "_question"
            visible: !root.controller.settled
            text: root.controller.headline
            font.pixelSize: 14
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: root.keyPrefix + "_reason"
            visible: !root.controller.settled && text.length > 0
            text: root.controller.reason
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Repeater {
            model: root.controller.settled ? [] : root.controller.bodyLines
            delegate: Label {
                required property string modelData
                required property int index
                objectName: root.keyPrefix + "_body_" + index
                text: modelData
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Label {
            objectName: root.keyPrefix + "_error"
            visible: !root.controller.settled && text.length > 0
            text: root.controller.errorLine
            color: "#C0392B"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            objectName: root.keyPrefix + "_notice"
            visible: !root.controller.settled && text.length > 0
            text: root.controller.notice
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            objectName: root.keyPrefix + "_typed"
            visible: !root.controller.settled && root.controller.notice.length === 0 && root.controller.hasTyped
            Layout.fillWidth: true
            TextField {
                id: typedBox
                objectName: root.keyPrefix + "_typed_box"
                placeholderText: root.controller.typedHint
                Layout.fillWidth: true
            }
            Button {
                objectName: root.keyPrefix + "_send_typed"
                text: root.controller.typedSendLabel
                enabled: typedBox.text.trim().length > 0 && root.controller.sendingValue.length === 0
                onClicked: root.controller.sendTypedReply(typedBox.text)
            }
        }
        Flow {
            visible: !root.controller.settled && root.controller.notice.length === 0
            spacing: 8
            Layout.fillWidth: true
            Repeater {
                model: root.controller.buttons
                delegate: Button {
                    required property var modelData
                    required property int index
                    objectName: root.keyPrefix + "_" + modelData.value
                    text: modelData.busy ? "…" : modelData.label
                    enabled: !modelData.disabled
                    highlighted: modelData.role === "primary"
                    flat: modelData.role === "quiet"
                    onClicked: root.controller.pressButton(index)
                }
            }
        }
        Label {
            objectName: root.keyPrefix + "_footer"
            visible: !root.controller.settled && text.length > 0
            text: root.controller.footnote
            font.pixelSize: 11
            Layout.fillWidth: true
        }
    }
}
