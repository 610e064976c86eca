import QtQuick
import Quarnhold

// The toast card: the kind's icon, the message (at most three lines) and an optional
// action label, on the kind's palette.
Rectangle {
    id: card
    objectName: "toastCard"

    required property string message
    required property color background
    required property color borderColor
    required property color foreground
    required property color textColor
    required property string glyph
    required property bool glyphSolid
    property string actionLabel: ""
    property color shadowColor: "#40000000"

    signal actionTapped()

    width: 420
    implicitHeight: row.implicitHeight + 24
    height: implicitHeight
    radius: 14
    color: background
    border.width: 1
    border.color: Qt.rgba(card.borderColor.r, card.borderColor.g, card.borderColor.b, card.borderColor.a * 0.9)

    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
    layer.effect: ShadowEffect { blur: 18; verticalOffset: 8; color: card.shadowColor }

    Row {
        id: row
        x: 14
        y: 12
        width: card.width - 28
        spacing: 10

        Text {
            id: icon
            objectName: "toastIcon"
            anchors.verticalCenter: parent.verticalCenter
            text: card.glyph
            color: card.foreground
            font.family: "Font Awesome 6 Free"
            font.weight: card.glyphSolid ? Font.Black : Font.Normal
            font.pixelSize: 16
        }

        Text {
            id: messageText
            objectName: "toastMessage"
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - icon.width - row.spacing
                   - (action.visible ? action.width + row.spacing : 0)
            text: card.message
            color: card.textColor
            font.family: ZqDtText.body.family
            font.pixelSize: 13
            font.weight: Font.Medium
            lineHeightMode: Text.ProportionalHeight
            lineHeight: 1.25
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }

        Item {
            id: action
            objectName: "toastAction"
            visible: card.actionLabel !== ""
            anchors.verticalCenter: parent.verticalCenter
            width: visible ? label.implicitWidth + 12 : 0
            height: label.implicitHeight + 8

            Text {
                id: label
                anchors.centerIn: parent
                text: card.actionLabel
                color: card.foreground
                font.family: ZqDtText.body.family
                font.pixelSize: 13
                font.weight: Font.Bold
            }
            ZqPressArea { anchors.fill: parent; name: card.actionLabel; onClicked: card.actionTapped() }
        }
    }
}
