import QtQuick
import Quarnhold

// A journal entry on the map: optional thumbnail, title and excerpt.
Rectangle {
    id: card
    objectName: "mapJournalCard"
    required property var entry
    property bool compact: false

    implicitHeight: Math.max(thumb.visible ? 48 : 0, texts.implicitHeight) + 20
    radius: 10
    color: AppThemeService.cardColor
    border.color: AppThemeService.cardBorderColor

    Image {
        id: thumb
        x: 10
        y: 10
        width: 48
        height: 48
        visible: card.entry.picture !== "" && status !== Image.Error
        source: card.entry.picture
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        clip: true
    }
    Column {
        id: texts
        x: thumb.visible ? 68 : 10
        y: 10
        width: card.width - x - 10
        spacing: 3
        Text {
            visible: card.entry.title !== ""
            width: parent.width
            text: card.entry.title
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: AppThemeService.textPrimary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            visible: card.entry.excerpt !== ""
            width: parent.width
            text: card.entry.excerpt
            font.pixelSize: 11
            lineHeight: 1.35
            color: AppThemeService.textSecondary
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            maximumLineCount: card.compact ? 2 : 4
        }
    }
}
