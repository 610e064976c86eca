import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// Shown while a stored thread opens: its title, then a small spinner and "Opening chat".
Column {
    id: root
    objectName: "chat_opening"

    property string title
    readonly property string shownTitle: title.trim()

    spacing: 12

    Text {
        objectName: "opening_title"
        visible: root.shownTitle !== ""
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        text: root.shownTitle
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        color: AppThemeService.textPrimary
        font.pixelSize: 18
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
        BusyIndicator { width: 12; height: 12; running: true; anchors.verticalCenter: parent.verticalCenter }
        Text { text: "Opening chat"; color: AppThemeService.textSecondary }
    }
}
