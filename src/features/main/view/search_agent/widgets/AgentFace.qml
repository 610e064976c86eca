import QtQuick
import Quarnhold
import Qt5Compat.GraphicalEffects

// The active agent's picture in a square of `size`, or the built-in face while there is no
// picture, while it loads and when it fails; clipped to a circle when `circular`.
Item {
    id: face
    objectName: "agentFace"

    property real size: 24
    property bool circular: false
    property int fillMode: Image.PreserveAspectFit

    width: size
    height: size

    Rectangle {
        id: fallback
        anchors.fill: parent
        visible: picture.status !== Image.Ready
        radius: width / 2
        gradient: Gradient {
            GradientStop { position: 0; color: AppThemeService.currentConfig.startColor }
            GradientStop { position: 1; color: AppThemeService.currentConfig.endColor }
        }
        MaterialIcon {
            anchors.centerIn: parent
            name: "auto_awesome_rounded"
            size: face.size * 0.5
            color: "white"
        }
    }

    Image {
        id: picture
        anchors.fill: parent
        source: AgentRegistry.primaryImageUrl
        fillMode: face.fillMode
        asynchronous: true
        visible: status === Image.Ready
        layer.enabled: face.circular && visible && GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: picture.width; height: picture.height; radius: width / 2 }
        }
    }
}
