import QtQuick
import Quarnhold

// The bottom snackbar: a title over a message on a caller-chosen background.
Rectangle {
    id: card
    objectName: "snackbarCard"

    required property string title
    required property string message
    required property color background
    required property color borderColor
    required property color titleColor
    required property color messageColor
    property color shadowColor: "#33000000"
    // The width the messenger gives it (the window less 16 on each side).
    property real availableWidth: 420

    width: availableWidth
    implicitHeight: column.implicitHeight + 28
    height: implicitHeight
    radius: 14
    color: background
    border.width: 1
    border.color: card.borderColor

    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
    layer.effect: ShadowEffect { blur: 16; verticalOffset: 6; color: card.shadowColor }

    Column {
        id: column
        x: 16
        y: 14
        width: card.width - 32
        spacing: 4

        Text {
            objectName: "snackbarTitle"
            width: parent.width
            text: card.title
            color: card.titleColor
            font.family: ZqDtText.body.family
            font.pixelSize: 14
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "snackbarMessage"
            width: parent.width
            text: card.message
            color: card.messageColor
            font.family: ZqDtText.body.family
            font.pixelSize: 13
            font.weight: Font.Medium
            lineHeightMode: Text.ProportionalHeight
            lineHeight: 1.25
            wrapMode: Text.Wrap
        }
    }
}
