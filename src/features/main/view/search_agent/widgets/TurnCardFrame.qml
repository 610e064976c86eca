import QtQuick
import Quarnhold

// A plain card of a turn: an icon and a title, a muted subtitle and the body text.
Item {
    id: frame
    property real gapAbove: 0
    property string icon: ""
    property string title: ""
    property string subtitle: ""
    property string body: ""

    implicitHeight: card.height + gapAbove

    Rectangle {
        id: card
        y: frame.gapAbove
        width: Math.min(frame.width, 520)
        height: column.implicitHeight + 24
        radius: 14
        color: AppThemeService.cardColor
        border.width: 1
        border.color: AppThemeService.cardBorderColor
        Column {
            id: column
            x: 14
            y: 12
            width: parent.width - 28
            spacing: 6
            Row {
                spacing: 8
                MaterialIcon { name: frame.icon; size: 16; color: AppThemeService.accentColor; visible: frame.icon !== "" }
                Text {
                    objectName: "card_title"
                    text: frame.title
                    color: AppThemeService.textPrimary
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }
            Text {
                visible: frame.subtitle !== ""
                width: parent.width
                text: frame.subtitle
                color: AppThemeService.textSecondary
                font.pixelSize: 11
                elide: Text.ElideRight
            }
            Text {
                visible: frame.body !== ""
                width: parent.width
                text: frame.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 8
                elide: Text.ElideRight
                color: AppThemeService.textPrimary
                font.pixelSize: 13
                lineHeight: 1.4
            }
        }
    }
}
