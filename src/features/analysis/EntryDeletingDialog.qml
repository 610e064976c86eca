import QtQuick
import Quarnhold

// "Deleting entry..." while the store works; it cannot be closed by hand.
Rectangle {
    id: dialog
    objectName: "entryDeletingDialog"
    implicitWidth: row.implicitWidth + 48
    implicitHeight: 72
    radius: 16
    color: AppThemeService.cardColor
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 14
        ZqSpinner { width: 20; height: 20; color: AppThemeService.accentColor; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Deleting entry..."
            font.family: "Urbanist"
            font.pixelSize: 15
            color: AppThemeService.textPrimary
        }
    }
}
