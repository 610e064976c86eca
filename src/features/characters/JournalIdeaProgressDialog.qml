import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// The wait while the server reads the journal: a ring in the kind's colour and what it does.
Rectangle {
    id: dialog
    objectName: "journalIdeaProgress"
    property string ringColor: "#AB47BC"
    property string title: ""
    property string message: ""

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 48
    radius: 18
    color: AppThemeService.sheetBackground
    border.color: AppThemeService.dividerColor

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 14
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 44; height: 44
            running: true
            palette.dark: dialog.ringColor
        }
        Text {
            objectName: "journalIdeaProgressTitle"
            visible: dialog.title !== ""
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: dialog.title
            font.pixelSize: 17
            font.bold: true
            color: AppThemeService.textPrimary
        }
        Text {
            objectName: "journalIdeaProgressText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.message
            font.pixelSize: 14
            color: AppThemeService.textSecondary
        }
    }
}
