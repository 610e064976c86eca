import QtQuick
import Qt5Compat.GraphicalEffects
import Quarnhold

// The settings cards' status dot: good, idle or bad; only a good one glows.
Item {
    id: root
    objectName: "agentStatusDot"
    required property string tone
    readonly property color ink: AgentCardTone.statusColor(tone, AppThemeService.isLightMode)
    readonly property bool glows: tone === "good"
    implicitWidth: 7 + 9
    implicitHeight: 7

    Rectangle {
        id: dot
        width: 7
        height: 7
        radius: 3.5
        color: root.ink
        layer.enabled: root.glows && GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: Glow {
            radius: 5
            samples: 11
            color: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.45)
        }
    }
}
