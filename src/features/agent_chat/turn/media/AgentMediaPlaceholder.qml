import QtQuick
import QtQuick.Window
import Quarnhold

// Where a picture, song or video will be: a sheen and the label while it is being made,
// "Preview unavailable" when it cannot be shown.
Item {
    id: holder
    objectName: "agentMediaPlaceholder"
    property string label: ""
    property real aspect: 16 / 9
    property bool busy: false
    property real maxHeight: (Screen.height > 0 ? Screen.height : 800) * 0.46

    implicitWidth: 320
    implicitHeight: area.height + 12

    Rectangle {
        id: area
        y: 6
        width: Math.min(parent.width, holder.maxHeight * holder.aspect)
        height: width / holder.aspect
        radius: 12
        clip: true
        color: TurnInks.faded(TurnInks.mutedInk, 0.08)
        border.width: 1
        border.color: TurnInks.border

        AgentSheen {
            visible: holder.busy
            anchors.fill: parent
        }
        Column {
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 6
            MaterialIcon {
                visible: !holder.busy
                anchors.horizontalCenter: parent.horizontalCenter
                name: "image_not_supported_outlined"
                size: 22
                color: TurnInks.mutedInk
            }
            Text {
                objectName: "placeholderText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: holder.busy ? holder.label : "Preview unavailable"
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: TurnInks.mutedInk
            }
        }
    }
}
