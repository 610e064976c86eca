import QtQuick
import Quarnhold

// A card of the account page: an icon and a title on top, an optional end item, the body below.
Rectangle {
    id: card
    property string glyph: ""
    property string title: ""
    property Component end: null
    default property alias body: content.data

    width: parent ? parent.width : 0
    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: AppThemeService.cardColor
    border.width: 1
    border.color: AppThemeService.cardBorderColor

    Column {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 12
        Item {
            width: parent.width
            height: 28
            ZqGlyph {
                id: icon
                anchors.verticalCenter: parent.verticalCenter
                name: card.glyph
                size: 22
                color: AppThemeService.accentColor
            }
            Text {
                anchors.left: icon.right
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: card.title
                font.family: ZqDtText.title.family
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: AppThemeService.textPrimary
            }
            Loader {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: card.end
            }
        }
        Column {
            id: content
            width: parent.width
            spacing: 10
        }
    }
}
