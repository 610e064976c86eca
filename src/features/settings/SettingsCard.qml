import QtQuick
import Quarnhold

// A card of settings rows under a heading; rows bring their own dividers.
Column {
    id: card
    property string heading: ""
    default property alias rows: body.data
    spacing: 8

    Text {
        visible: card.heading !== ""
        leftPadding: 4
        text: card.heading
        // A screen reader goes from section to section by their headings.
        Accessible.role: Accessible.Heading
        Accessible.name: text
        font.family: ZqDtText.body.family
        font.pixelSize: 14
        font.weight: Font.Medium
        font.letterSpacing: 1.2
        color: AppThemeService.isLightMode ? "#6b6b6b" : Qt.rgba(1, 1, 1, 0.7)
    }
    Rectangle {
        width: card.width
        height: body.implicitHeight
        radius: 16
        color: AppThemeService.cardColor
        border.width: 1
        border.color: AppThemeService.cardBorderColor
        Column {
            id: body
            width: parent.width
        }
    }
}
