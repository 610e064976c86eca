import QtQuick
import QtQuick.Layouts
import Quarnhold

// The frame of a settings card: an icon, a title and a subtitle, actions at the right of the
// header, and the card's rows below.
Rectangle {
    id: root
    property string icon: ""
    property string title: ""
    property string subtitle: ""
    default property alias body: bodyColumn.data
    property alias actions: actionRow.data

    implicitHeight: column.implicitHeight + 28
    radius: 14
    color: AppThemeService.cardColor
    border.color: AppThemeService.cardBorderColor

    ColumnLayout {
        id: column
        x: 14
        y: 14
        width: root.width - 28
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            MaterialIcon {
                Layout.alignment: Qt.AlignTop
                name: root.icon
                size: 20
                color: AppThemeService.accentColor
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    objectName: "card_title"
                    Layout.fillWidth: true
                    text: root.title
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: AppThemeService.textPrimary
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: root.subtitle
                    font.pixelSize: 12
                    lineHeight: 1.25
                    wrapMode: Text.Wrap
                    color: AppThemeService.textSecondary
                }
            }
            Row {
                id: actionRow
                Layout.alignment: Qt.AlignTop
                spacing: 6
            }
        }
        ColumnLayout {
            id: bodyColumn
            Layout.fillWidth: true
            spacing: 4
        }
    }
}
