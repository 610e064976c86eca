import QtQuick
import QtQuick.Controls
import Quarnhold

// The filled primary button. Enabled when it has an action and is not busy.
ZqHoverable {
    id: root
    objectName: "zqButton"
    property string label: ""
    property string icon: ""
    property bool busy: false
    readonly property bool buttonEnabled: ZqSurfaceRules.buttonEnabled(action !== null, busy)

    radius: 8
    hoverColor: "transparent"
    selected: false
    clickable: buttonEnabled
    accessibleName: label !== "" ? label : tooltip
    implicitWidth: row.implicitWidth + 32
    implicitHeight: 32

    Rectangle {
        objectName: "zqButtonFill"
        width: root.width
        height: 32
        radius: 8
        color: ZqSurfaceRules.buttonFill(root.buttonEnabled, ZqDtColors.accentFill)
        Behavior on color { ColorAnimation { duration: 110 } }

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            // A disabled button's label fades too: on a dark page the faded fill alone still
            // reads as a live button.
            opacity: root.buttonEnabled || root.busy ? 1 : 0.5
            BusyIndicator {
                objectName: "zqButtonSpinner"
                visible: root.busy
                running: root.busy
                width: 13
                height: 13
                anchors.verticalCenter: parent.verticalCenter
                contentItem: ZqSpinner { color: ZqDtColors.onAccentFill; stroke: 2 }
            }
            ZqGlyph {
                objectName: "zqButtonIcon"
                visible: !root.busy && root.icon !== ""
                name: root.icon
                size: 16
                color: ZqDtColors.onAccentFill
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: root.label
                color: ZqDtColors.onAccentFill
                font.family: ZqDtText.body.family
                font.pixelSize: ZqDtText.body.size
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
