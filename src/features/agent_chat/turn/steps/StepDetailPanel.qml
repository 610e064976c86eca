import QtQuick
import QtQuick.Controls
import Quarnhold

// The open panel under a step: the failure line first, the detail lines, links that open in
// the browser, the step's diff and its screenshot.
Item {
    id: panel
    required property var detail
    implicitHeight: body.implicitHeight + 6

    Rectangle { x: 2; width: 2; height: parent.height; color: TurnInks.divider }
    Column {
        id: body
        x: 12
        width: parent.width - 12
        spacing: 3
        Repeater {
            model: panel.detail.lines
            delegate: TextEdit {
                required property var modelData
                width: body.width
                readOnly: true
                selectByMouse: true
                text: modelData.text
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.family: "Poppins"
                font.pixelSize: 12
                color: modelData.failure ? TurnInks.failedInk : TurnInks.traceInk(0.8)
            }
        }
        Repeater {
            model: panel.detail.links
            delegate: Text {
                required property var modelData
                width: body.width
                height: Math.max(26, implicitHeight)
                verticalAlignment: Text.AlignVCenter
                text: modelData.label
                elide: Text.ElideRight
                font.family: "Poppins"
                font.pixelSize: 12
                font.underline: true
                color: TurnInks.linkInk
                ZqPressArea { anchors.fill: parent; name: parent.text; role: Accessible.Link; onClicked: Qt.openUrlExternally(parent.modelData.url) }
            }
        }
        Loader {
            active: !!panel.detail.diff
            visible: active
            width: body.width
            sourceComponent: AgentDiffView {
                lines: panel.detail.diff.lines
                path: panel.detail.diff.path
                maxLines: panel.detail.diff.maxLines
            }
        }
        Loader {
            active: !!panel.detail.shot
            visible: active
            width: body.width
            sourceComponent: StepShot {
                source: panel.detail.shot.source
                caption: panel.detail.shot.caption
            }
        }
    }
}
