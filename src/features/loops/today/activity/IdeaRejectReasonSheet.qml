import QtQuick
import Quarnhold

// Why an idea was turned down: closes with {reason} (empty for "Just no"), or nothing when
// dismissed.
Rectangle {
    id: sheet
    objectName: "ideaRejectReasonSheet"
    required property var reasons

    implicitWidth: 460
    implicitHeight: column.implicitHeight + 40
    radius: 16
    color: ZqDtColors.panelBg
    border.color: ZqDtColors.border

    component Chip: ZqHoverable {
        id: chip
        accessibleName: chip.label
        property string label
        property string answer
        width: chipText.implicitWidth + 28
        height: 36
        radius: 18
        clickable: true
        action: () => Navigation.modals.closeTop({ reason: chip.answer })
        Rectangle { anchors.fill: parent; radius: 18; color: "transparent"; border.color: ZqDtColors.border }
        Text {
            id: chipText
            anchors.centerIn: parent
            text: chip.label
            color: ZqDtColors.textPrimary
            font: ZqDtText.body.font
        }
    }

    Column {
        id: column
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 8
        Text {
            objectName: "ideaRejectTitle"
            text: "Why not this idea?"
            color: ZqDtColors.textPrimary
            font: ZqDtText.title.font
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Your agents learn from this for the next ideas."
            color: ZqDtColors.textSecondary
            font: ZqDtText.body.font
            bottomPadding: 8
        }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: sheet.reasons
                delegate: Chip {
                    required property string modelData
                    required property int index
                    objectName: "ideaRejectReason_" + index
                    label: modelData
                    answer: modelData
                }
            }
            Chip { objectName: "ideaRejectJustNo"; label: "Just no"; answer: "" }
        }
    }
}
