import QtQuick
import QtQuick.Layouts
import Quarnhold

// The row a settings card shows while it loads.
Item {
    objectName: "card_loading"
    Layout.fillWidth: true
    implicitHeight: 36
    ZqSpinner {
        anchors.centerIn: parent
        width: 18
        height: 18
        color: AppThemeService.accentColor
    }
}
