import QtQuick
import QtQuick.Controls
import Quarnhold

// The blocking progress dialog: a spinner on no surface of its own.
Item {
    objectName: "loaderDialog"
    implicitWidth: 80
    implicitHeight: 80

    BusyIndicator {
        id: spinner
        objectName: "loaderSpinner"
        anchors.centerIn: parent
        running: true
        palette.dark: AppThemeService.isLightMode ? "#1a1a2e" : "#ffffff"
    }
}
