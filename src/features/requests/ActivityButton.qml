import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// One flat rounded button of the activity surfaces in one of the four looks
// (ActivityButtons.Primary, Secondary, Text, Destructive). The look comes from C++.
AppPushButton {
    id: root
    required property int kind
    property string label: ""
    property real buttonHeight: 44
    // A Material icon identifier drawn at 18 before the label; "" for none.
    property string iconName: ""
    // A small spinner in place of the label while this button's answer travels.
    property bool busy: false

    // The inks' revision makes the look follow the theme.
    readonly property var look: RequestInks.revision >= 0 ? ActivityButtons.styleOf(root.kind, root.buttonHeight) : ({})

    text: label
    implicitHeight: look.height
    height: look.height
    implicitWidth: Math.max(look.minWidth, contentItem.implicitWidth + 2 * look.horizontalPadding)
    leftPadding: look.horizontalPadding
    rightPadding: look.horizontalPadding
    topPadding: 0
    bottomPadding: 0
    focusPolicy: Qt.StrongFocus
    Accessible.name: label

    background: Rectangle {
        radius: root.look.radius
        color: root.look.background
        opacity: root.enabled ? 1 : root.look.disabledOpacity
        border.width: root.visualFocus ? root.look.focusBorderWidth : root.look.borderWidth
        border.color: root.visualFocus ? root.look.focusBorder : root.look.border
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: root.look.overlay
            visible: root.enabled && (root.down || root.hovered)
        }
    }

    contentItem: Item {
        implicitWidth: root.busy ? 15 : labelText.implicitWidth + (root.iconName.length > 0 ? 24 : 0)
        implicitHeight: root.look.height
        opacity: root.enabled ? 1 : root.look.disabledOpacity
        ZqSpinner {
            objectName: root.objectName + "_spinner"
            anchors.centerIn: parent
            visible: root.busy
            width: 15
            height: 15
            stroke: 2
            color: root.kind === ActivityButtons.Primary ? "white" : RequestInks.mutedInk
        }
        Row {
            id: row
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            visible: !root.busy
            spacing: 6
            MaterialIcon {
                visible: root.iconName.length > 0
                name: root.iconName
                size: 18
                color: root.look.ink
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: labelText
                text: root.label
                color: root.look.ink
                font.family: "Urbanist"
                font.weight: Font.DemiBold
                font.pixelSize: root.look.fontPixelSize
                elide: Text.ElideRight
                maximumLineCount: 1
                width: Math.min(implicitWidth, row.parent.width - (root.iconName.length > 0 ? 24 : 0))
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
