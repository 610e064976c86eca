import QtQuick
import Quarnhold

// A button of the account page: filled or outlined in a colour, disabled without an action.
ZqHoverable {
    id: button
    property string label: ""
    accessibleName: label
    property color tint: AppThemeService.accentColor
    property bool filled: false
    property bool enabledState: true

    height: 44
    implicitWidth: Math.max(120, caption.implicitWidth + 32)
    implicitHeight: 44
    radius: 10
    clickable: enabledState
    opacity: enabledState ? 1 : 0.45

    Rectangle {
        anchors.fill: parent
        radius: 10
        // Deepened where white on the tint would not read (white on #4A9BD9 is 3:1).
        color: button.filled ? ZqDtColors.fillUnderWhite(button.tint) : Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.08)
        border.width: button.filled ? 0 : 1
        border.color: Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.4)
    }
    Text {
        id: caption
        anchors.centerIn: parent
        text: button.label
        font.family: ZqDtText.body.family
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: button.filled ? "white" : button.tint
    }
}
