import QtQuick
import Quarnhold

// One button of the profile's action row: filled with the accent when primary, else the
// header's action surface with a border.
ZqHoverable {
    id: button
    property string icon: ""
    property string label: ""
    // What a reader hears; a toggle keeps one name while its label says its state.
    property string name: label
    accessibleName: name
    property bool primary: false
    property color surface: ZqDtColors.elevatedBg
    property color border: ZqDtColors.border
    property color foreground: ZqDtColors.textPrimary

    height: 40
    radius: 12
    hoverColor: "transparent"
    selected: false

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: button.primary ? "transparent" : button.surface
        border.width: button.primary ? 0 : 1.5
        border.color: button.border
        gradient: button.primary ? fill : null
        Gradient {
            id: fill
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: ZqDtColors.accent }
            GradientStop { position: 1.0; color: Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.8) }
        }
        Row {
            anchors.centerIn: parent
            spacing: 6
            ZqGlyph {
                anchors.verticalCenter: parent.verticalCenter
                name: button.icon
                size: 16
                color: button.primary ? "white" : button.foreground
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                font.family: ZqDtText.body.family
                font.pixelSize: 12
                font.weight: button.primary ? Font.Bold : Font.DemiBold
                color: button.primary ? "white" : button.foreground
            }
        }
    }
}
