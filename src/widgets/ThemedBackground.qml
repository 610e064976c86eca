import QtQuick
import QtQuick.Shapes
import Quarnhold

// The themed screens' full-window background: the theme's diagonal gradient, repainted at once
// when the colour theme or the brightness changes.
Item {
    id: root
    objectName: "themedBackground"
    anchors.fill: parent

    readonly property var config: AppThemeService.backgroundConfig
    // The drifting lights; a screen whose turning crescents would read as a busy mark goes without.
    property bool lights: true

    ClippedShape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: root.width; y2: root.height
                GradientStop { position: 0.0; color: root.config.startColor }
                GradientStop { position: 0.5; color: root.config.middleColor }
                GradientStop { position: 1.0; color: root.config.endColor }
            }
            startX: 0; startY: 0
            PathLine { x: root.width; y: 0 }
            PathLine { x: root.width; y: root.height }
            PathLine { x: 0; y: root.height }
            PathLine { x: 0; y: 0 }
        }
    }

    // The particle field laid over the gradient.
    CosmicField {
        objectName: "themedBackgroundField"
        visible: root.lights
        anchors.fill: parent
        count: 30
    }
}
