import QtQuick
import Quarnhold

// The built-in face for an agent without a picture.
Rectangle {
    id: mascot
    objectName: "agentMascot"
    property real size: 24
    width: size
    height: size
    radius: width / 2
    gradient: Gradient {
        GradientStop { position: 0; color: AppThemeService.currentConfig.startColor }
        GradientStop { position: 1; color: AppThemeService.currentConfig.endColor }
    }
    MaterialIcon {
        anchors.centerIn: parent
        name: "auto_awesome_rounded"
        size: mascot.size * 0.5
        color: "white"
    }
}
