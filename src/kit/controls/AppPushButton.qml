import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// The app's push button, in the theme's colours in light and dark. Highlighted: filled with
// the accent; flat: the label alone; otherwise a quiet card-coloured button. `destructive`
// turns the ink red. Keeps every Button signal and property, so screens and tests drive it
// the same way.
Button {
    id: control
    objectName: "appPushButton"
    property bool destructive: false

    readonly property color ink: destructive ? AppThemeService.dangerColor : AppThemeService.accentColor
    readonly property color labelColor: highlighted ? "#ffffff"
        : (flat ? ink : (destructive ? AppThemeService.dangerColor : AppThemeService.textPrimary))

    implicitHeight: 40
    padding: 8
    leftPadding: 16
    rightPadding: 16
    font.pixelSize: 14
    font.weight: Font.DemiBold
    icon.color: labelColor
    // Named for assistive technology even where the platform's own bridge is off; a button
    // that draws its own label still sets `text`.
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (control.enabled) control.clicked()
    Keys.onReturnPressed: if (control.enabled) control.clicked()
    Keys.onEnterPressed: if (control.enabled) control.clicked()

    ZqFocusRing { targetRadius: 12 }

    background: Rectangle {
        objectName: control.objectName + "Fill"
        implicitWidth: 64
        radius: 12
        opacity: control.enabled ? 1 : 0.45
        color: control.highlighted ? (control.down ? Qt.darker(control.ink, 1.15) : control.ink)
            : (control.down ? Qt.rgba(control.ink.r, control.ink.g, control.ink.b, 0.16)
               : (control.hovered || control.visualFocus ? Qt.rgba(control.ink.r, control.ink.g, control.ink.b, 0.08)
                  : (control.flat ? "transparent" : AppThemeService.cardColorElevated)))
        border.width: control.flat || control.highlighted ? 0 : 1
        border.color: control.visualFocus ? control.ink : AppThemeService.cardBorderColor
        Behavior on color { ColorAnimation { duration: 110 } }
    }
    contentItem: Item {
        opacity: control.enabled ? 1 : 0.45
        // From the label's own width, never the row's: the row's width follows this item's.
        implicitWidth: label.implicitWidth + (glyph.visible ? glyph.width + row.spacing : 0)
        implicitHeight: Math.max(label.implicitHeight, 18)
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            MaterialIcon {
                id: glyph
                visible: control.icon.name !== ""
                name: control.icon.name
                size: 18
                color: control.labelColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                text: control.text
                font: control.font
                color: control.labelColor
                elide: Text.ElideRight
                width: Math.min(implicitWidth, row.parent.width - (glyph.visible ? glyph.width + row.spacing : 0))
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
