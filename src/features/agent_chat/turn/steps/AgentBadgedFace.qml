import QtQuick
import QtQuick.Controls
import Quarnhold

// A thread's agent face with, for an editor thread, a round badge naming the editor.
Item {
    id: badged
    objectName: "agentBadgedFace"
    property real size: 24
    // The picture to show (AgentSurfaceBadge.faceImage); empty draws the active agent's face.
    property string imageUrl: ""
    property bool hasProfile: false
    property string surface: ""
    readonly property bool badged: AgentSurfaceBadge.isEditorSurface(surface)
    readonly property real d: AgentSurfaceBadge.diameter(size)

    width: size
    height: size

    AgentFace {
        visible: !badged.hasProfile
        size: badged.size
        circular: true
        fillMode: Image.PreserveAspectCrop
    }
    Rectangle {
        visible: badged.hasProfile
        anchors.fill: parent
        radius: width / 2
        clip: true
        color: "transparent"
        Image {
            id: own
            anchors.fill: parent
            source: badged.imageUrl
            fillMode: Image.PreserveAspectCrop
            visible: status === Image.Ready
        }
        AgentMascot {
            anchors.fill: parent
            size: badged.size
            visible: own.status !== Image.Ready
        }
    }
    Rectangle {
        id: badge
        objectName: "surfaceBadge"
        visible: badged.badged
        width: badged.d
        height: badged.d
        radius: badged.d / 2
        x: badged.size - badged.d + 0.18 * badged.d
        y: badged.size - badged.d + 0.18 * badged.d
        color: AgentSurfaceBadge.tint(badged.surface)
        border.width: 1.5
        border.color: AppThemeService.solidBackgroundColor
        EditorGlyph {
            anchors.centerIn: parent
            surface: badged.surface
            size: 0.58 * badged.d
            color: "#0B1220"
        }
        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered
        ToolTip.delay: 500
        ToolTip.text: AgentSurfaceBadge.labelFor(badged.surface)
    }
}
