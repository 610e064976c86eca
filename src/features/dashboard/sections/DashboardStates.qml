import QtQuick
import Quarnhold

// A section's loading or empty box: a spinner, or an icon over a message, centred.
Item {
    id: box
    property bool loading: false
    property string icon: ""
    property string message: ""
    implicitHeight: 200

    ZqSpinner {
        anchors.centerIn: parent
        visible: box.loading
        width: 26
        height: 26
        color: AppThemeService.accentColor
    }
    Column {
        anchors.centerIn: parent
        visible: !box.loading
        spacing: 10
        MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: box.icon; size: 48; color: AppThemeService.mutedIconColor }
        Text {
            objectName: "sectionEmptyText"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, box.width - 32)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: box.message
            font.pixelSize: 14
            color: AppThemeService.textSecondary
        }
    }
}
