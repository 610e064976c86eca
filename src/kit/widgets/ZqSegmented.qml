import QtQuick
import Quarnhold

// A segmented selector over `options` ({icon, label, value, key: its objectName}); a click reports the option's
// value through `changed`, also for the segment already selected.
Rectangle {
    id: root
    objectName: "zqSegmented"
    property var value
    property var options: []
    signal changed(var value)

    implicitWidth: row.implicitWidth + 4
    implicitHeight: 32
    color: ZqDtColors.inputBg
    border.width: 1
    border.color: ZqDtColors.border
    radius: 8

    Row {
        id: row
        x: 2
        y: 2
        height: root.height - 4
        Repeater {
            id: segments
            model: root.options
            delegate: ZqHoverable {
                id: segment
                required property var modelData
                required property int index
                objectName: modelData.key !== undefined ? modelData.key : "zqSegment" + index
                readonly property bool isSelected: ZqSurfaceRules.sameValue(modelData.value, root.value)
                radius: 6
                clickable: true
                hoverColor: isSelected ? "transparent" : undefined
                action: function() { root.changed(segment.modelData.value) }
                accessibleName: segment.modelData.label !== undefined ? segment.modelData.label : ""
                accessibleRole: Accessible.RadioButton
                Accessible.checkable: true
                Accessible.checked: isSelected
                // Arrows pick the neighbour, as in a group of radio buttons.
                function pick(step) {
                    const next = segments.itemAt((index + step + segments.count) % segments.count)
                    if (!next) return
                    next.forceActiveFocus(Qt.TabFocusReason)
                    next.activate()
                }
                Keys.onLeftPressed: pick(-1)
                Keys.onRightPressed: pick(1)
                height: row.height
                implicitWidth: content.implicitWidth + 24

                Rectangle {
                    width: segment.width
                    height: segment.height
                    radius: 6
                    color: segment.isSelected ? ZqDtColors.panelBg : "transparent"
                    border.width: 1
                    border.color: segment.isSelected ? ZqDtColors.borderStrong : "transparent"
                    Behavior on color { ColorAnimation { duration: 110 } }
                    Row {
                        id: content
                        anchors.centerIn: parent
                        spacing: 6
                        ZqGlyph {
                            name: segment.modelData.icon !== undefined ? segment.modelData.icon : ""
                            size: 14
                            color: segment.isSelected ? ZqDtColors.textPrimary : ZqDtColors.textTertiary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: segment.modelData.label
                            color: segment.isSelected ? ZqDtColors.textPrimary : ZqDtColors.textSecondary
                            font.family: ZqDtText.body.family
                            font.pixelSize: ZqDtText.body.size
                            font.weight: segment.isSelected ? Font.DemiBold : Font.Medium
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }
        }
    }
}
