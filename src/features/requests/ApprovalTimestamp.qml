import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// The small time label of an answered approval: relative, with the exact time as tooltip.
Text {
    id: root
    // A date, or undefined / null for none (then nothing is drawn).
    property var time: undefined
    property real textSize: 10

    objectName: "approval_timestamp"
    visible: text.length > 0
    text: ApprovalTimeWords.relative(root.time)
    font.pixelSize: textSize
    font.weight: Font.Medium
    font.letterSpacing: 0.1
    lineHeight: 1.0
    color: RequestInks.faded(RequestInks.mutedInk, 0.75)
    ToolTip.visible: hover.hovered && text.length > 0
    ToolTip.text: ApprovalTimeWords.exact(root.time)
    HoverHandler { id: hover }
}
