import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// Everything under a request's body: the undelivered line, the notice, the typed reply and
// its send button, the buttons laid out for the width, the footnote. The controller decides
// what is there and in which order.
ColumnLayout {
    id: root
    required property RequestCardController controller
    required property string keyPrefix
    // "full" or "row".
    required property string sizeName
    property bool narrowWindow: false
    property bool hasRowMeta: false
    property string rowMeta: ""
    property string rowMetaTip: ""
    property bool hasFace: false
    property real textScale: 1

    spacing: 8

    readonly property bool isFull: sizeName === "full"
    // The revision makes these follow every redraw of the request.
    readonly property var full: root.controller.revision >= 0
                                ? root.controller.fullFooter(root.width, root.narrowWindow) : ({})
    readonly property var rowMetaLayout: root.controller.revision >= 0
                                         ? root.controller.rowFooter(root.width, root.hasFace, root.rowMeta, root.textScale) : ({})
    readonly property var rowButtons: root.controller.rowButtons
    readonly property bool showControls: root.controller.notice.length === 0
    readonly property bool hasTypedHere: isFull && root.controller.hasTyped
    // The one button layout drawn now: "wide", "halves", "column", "metaOne", "metaHalves" or "".
    readonly property string shapeNow: {
        if (!showControls) return "";
        if (isFull) return full.shape === "wideRow" ? "wide" : full.shape;
        if (!hasRowMeta) return "wide";
        return rowMetaLayout.oneLine ? "metaOne" : "metaHalves";
    }

    // One answer button of the request.
    component AnswerButton: ActivityButton {
        required property var button
        property real forcedHeight: 36
        objectName: root.keyPrefix + "_" + button.value
        kind: ActivityButtons.kindOf(button.role)
        label: button.label
        buttonHeight: forcedHeight
        busy: button.busy
        enabled: !button.disabled
        onClicked: root.controller.pressValue(button.value)
    }

    Text {
        objectName: root.keyPrefix + "_error"
        Layout.fillWidth: true
        visible: text.length > 0
        text: root.controller.errorLine
        color: RequestInks.danger
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    Text {
        objectName: root.keyPrefix + "_notice"
        Layout.fillWidth: true
        visible: !root.showControls
        text: root.controller.notice
        color: RequestInks.mutedInk
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }

    // The typed reply.
    ColumnLayout {
        Layout.fillWidth: true
        visible: root.showControls && root.hasTypedHere
        spacing: 2
        AppTextArea {
            id: typedBox
            objectName: root.keyPrefix + "_typed"
            Layout.fillWidth: true
            placeholderText: root.controller.typedHint
            enabled: !root.controller.sending
            wrapMode: TextArea.Wrap
            font.pixelSize: 13
            color: RequestInks.strongInk
            leftPadding: 10; rightPadding: 10; topPadding: 8; bottomPadding: 8
            Layout.maximumHeight: 4 * font.pixelSize * 1.45 + topPadding + bottomPadding
            background: Rectangle {
                radius: 10
                color: RequestInks.fieldFill
                border.width: typedBox.activeFocus ? 1.5 : 1
                border.color: typedBox.activeFocus ? RequestInks.accent : RequestInks.fieldBorder
            }
            onTextChanged: {
                const max = root.controller.typedMaxLength;
                if (max >= 0 && text.length > max) remove(max, text.length);
            }
            Connections {
                target: root.controller
                function onFocusTypedReply() { typedBox.forceActiveFocus(); }
            }
        }
        Text {
            visible: root.controller.typedMaxLength >= 0
            Layout.alignment: Qt.AlignRight
            text: typedBox.text.length + "/" + root.controller.typedMaxLength
            font.pixelSize: 11
            color: RequestInks.mutedInk
        }
    }

    component SendButton: ActivityButton {
        property real forcedHeight: 36
        property bool drawn: false
        visible: drawn
        objectName: drawn ? root.keyPrefix + "_send_typed" : ""
        kind: root.full.sendOutlined ? ActivityButtons.Secondary : ActivityButtons.Primary
        label: root.controller.typedSendLabel
        buttonHeight: forcedHeight
        busy: root.controller.typedBusy
        enabled: root.controller.revision >= 0 && root.controller.canSendTyped(typedBox.text)
        onClicked: root.controller.sendTypedReply(typedBox.text)
    }

    // Full size at 440 px or wider, and a row without meta text: one row, the first button
    // at the right end.
    RowLayout {
        Layout.fillWidth: true
        visible: root.shapeNow === "wide"
        spacing: 8
        Row {
            Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
            visible: root.isFull && root.full.quiet.length > 0
            spacing: 4
            Repeater {
                model: root.isFull && root.shapeNow === "wide" ? root.full.quiet : []
                delegate: AnswerButton { required property var modelData; button: modelData; forcedHeight: root.full.buttonHeight }
            }
        }
        Item { Layout.fillWidth: true }
        // Made in the order drawn, left to right, so that Tab goes the way a person reads.
        Row {
            id: mainRow
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            spacing: 8
            SendButton { drawn: root.hasTypedHere && root.shapeNow === "wide"; forcedHeight: root.full.buttonHeight }
            Repeater {
                model: {
                    if (root.shapeNow !== "wide") return [];
                    return root.isFull ? root.full.main : root.rowButtons.slice().reverse();
                }
                delegate: AnswerButton {
                    required property var modelData
                    button: modelData
                    forcedHeight: root.isFull ? root.full.buttonHeight : 36
                }
            }
        }
    }

    // Narrow full card, two main buttons only: halves, the second on the left.
    RowLayout {
        Layout.fillWidth: true
        visible: root.shapeNow === "halves"
        spacing: 8
        Repeater {
            model: root.shapeNow === "halves" ? root.full.main : []
            delegate: AnswerButton {
                required property var modelData
                button: modelData
                forcedHeight: 44
                Layout.fillWidth: true
                Layout.preferredWidth: 1
            }
        }
    }

    // Narrow full card otherwise: a stretched column.
    ColumnLayout {
        Layout.fillWidth: true
        visible: root.shapeNow === "column"
        spacing: 8
        Repeater {
            model: root.shapeNow === "column" ? root.full.main : []
            delegate: AnswerButton { required property var modelData; button: modelData; forcedHeight: 44; Layout.fillWidth: true }
        }
        SendButton { drawn: root.hasTypedHere && root.shapeNow === "column"; forcedHeight: 44; Layout.fillWidth: true }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Repeater {
                model: root.shapeNow === "column" ? root.full.quiet : []
                delegate: AnswerButton { required property var modelData; button: modelData; forcedHeight: 36; Layout.fillWidth: true }
            }
        }
    }

    // A board row beside its meta text: one line when it fits, else the buttons in halves.
    RowLayout {
        objectName: "request_row_footer_one"
        Layout.fillWidth: true
        Layout.leftMargin: root.rowMetaLayout.inset
        visible: root.shapeNow === "metaOne"
        spacing: 8
        Text {
            objectName: root.shapeNow === "metaOne" ? "request_row_meta" : ""
            Layout.fillWidth: true
            text: root.rowMeta
            font.family: "Urbanist"
            font.pixelSize: 13
            font.weight: Font.Medium
            color: RequestInks.mutedInk
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            ToolTip.visible: root.rowMetaTip.length > 0 && metaHover.hovered
            ToolTip.text: root.rowMetaTip
            HoverHandler { id: metaHover }
        }
        // The buttons keep their own width at the right end; the meta text gives way (it wraps),
        // so a narrow column never cuts a button off.
        RowLayout {
            objectName: "request_row_buttons"
            spacing: 8
            Layout.fillWidth: false
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            Repeater {
                model: root.shapeNow === "metaOne" ? root.rowMetaLayout.buttons : []
                delegate: AnswerButton { required property var modelData; button: modelData; forcedHeight: 36; Layout.fillWidth: false }
            }
        }
    }
    ColumnLayout {
        objectName: "request_row_footer_halves"
        Layout.fillWidth: true
        Layout.leftMargin: root.rowMetaLayout.inset
        visible: root.shapeNow === "metaHalves"
        spacing: 8
        Text {
            objectName: root.shapeNow === "metaHalves" ? "request_row_meta" : ""
            Layout.fillWidth: true
            text: root.rowMeta
            font.family: "Urbanist"
            font.pixelSize: 13
            font.weight: Font.Medium
            color: RequestInks.mutedInk
            elide: Text.ElideRight
            maximumLineCount: 1
            ToolTip.visible: root.rowMetaTip.length > 0 && metaHover2.hovered
            ToolTip.text: root.rowMetaTip
            HoverHandler { id: metaHover2 }
        }
        // Halves by hand: a row layout whose buttons came while this column was hidden was not
        // laid out again when it showed, and drew them all on one spot.
        Row {
            id: halves
            objectName: "request_row_halves"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            spacing: 8
            Repeater {
                id: halvesButtons
                model: root.shapeNow === "metaHalves" ? root.rowMetaLayout.buttons : []
                delegate: AnswerButton {
                    required property var modelData
                    button: modelData
                    forcedHeight: 36
                    width: (halves.width - halves.spacing * (halvesButtons.count - 1)) / Math.max(1, halvesButtons.count)
                }
            }
        }
    }

    Text {
        objectName: root.keyPrefix + "_footer"
        Layout.fillWidth: true
        visible: root.isFull && text.length > 0
        text: root.controller.footnote
        font.pixelSize: 12
        color: RequestInks.mutedInk
        wrapMode: Text.Wrap
    }
}
