import QtQuick
import Quarnhold

// A card of the feed rail: its title, then a spinner, the empty text or the rows, and "Show
// more" only when there are rows.
Rectangle {
    id: card
    property string title: ""
    property bool loading: false
    property bool empty: false
    property string emptyText: ""
    default property alias rows: list.data
    signal showMore()

    radius: 12
    color: ZqDtColors.panelBg
    border.color: ZqDtColors.border
    implicitHeight: body.implicitHeight + 28

    Column {
        id: body
        x: 14
        y: 14
        width: card.width - 28
        spacing: 10
        Text { text: card.title; font: ZqDtText.bodyStrong.font; color: ZqDtColors.textPrimary }
        ZqSpinner { visible: card.loading; width: 16; height: 16; color: ZqDtColors.accent }
        Text {
            objectName: "feedRailEmpty"
            visible: !card.loading && card.empty
            width: parent.width
            wrapMode: Text.Wrap
            text: card.emptyText
            font: ZqDtText.caption.font
            color: ZqDtColors.textSecondary
        }
        Column { id: list; width: parent.width; visible: !card.loading && !card.empty }
        ZqHoverable {
            accessibleName: "Show more"
            objectName: "feedRailShowMore"
            visible: !card.loading && !card.empty
            implicitWidth: more.implicitWidth + 8
            implicitHeight: 24
            radius: 6
            action: () => card.showMore()
            Text {
                id: more
                x: 4
                anchors.verticalCenter: parent.verticalCenter
                text: "Show more"
                font.family: ZqDtText.caption.family
                font.pixelSize: ZqDtText.caption.size
                font.weight: Font.DemiBold
                color: ZqDtColors.accent
            }
        }
    }
}
