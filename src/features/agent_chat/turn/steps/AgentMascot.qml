import QtQuick
import Quarnhold

// The built-in face for an agent without a picture. Accent colours, not the theme's page
// gradient: those are the page's own and the face vanished on a dark page.
Rectangle {
    id: mascot
    objectName: "agentMascot"
    property real size: 24
    width: size
    height: size
    radius: width / 2
    gradient: Gradient {
        GradientStop { position: 0; color: AppThemeService.accentColor }
        GradientStop { position: 1; color: AppThemeService.accentStrong }
    }
    MaterialIcon {
        anchors.centerIn: parent
        name: "auto_awesome_rounded"
        size: mascot.size * 0.5
        color: "white"
    }
}
