import QtQuick
import Quarnhold

// The outermost layer of the desktop frame. While the window morphs, and in the strip and the
// bubble, the application stays laid out at its last normal size but is neither painted nor
// clickable; the morph cover or the mode's floating surface shows instead.
Item {
    id: root
    objectName: "desktopRoot"

    default property alias content: pinned.content
    readonly property int mode: DesktopWindowService.mode
    readonly property bool morphing: DesktopWindowService.morphing
    readonly property bool parked: DesktopRootState.parked(mode, morphing)
    readonly property string surface: DesktopRootState.surface(mode, morphing)

    Component.onCompleted: DesktopRootState.wrap()

    ZqPinnedMetrics {
        id: pinned
        objectName: "desktopRootApp"
        pinned: root.parked
        size: DesktopWindowService.lastNormalSize
        visible: !root.parked
        enabled: !root.parked
    }

    Rectangle {
        objectName: "morphCover"
        anchors.fill: parent
        visible: root.surface === "cover"
        color: ZqDtColors.elevatedBg
    }

    Loader {
        objectName: "floatingSurface"
        anchors.fill: parent
        active: root.surface === "pill" || root.surface === "bubble"
        sourceComponent: root.surface === "pill" ? pillComponent : bubbleComponent
    }
    Component {
        id: pillComponent
        NowPlayingPill {
            onMenuRequested: DesktopTrayService.popUpMenuAtCursor()
            trailing: Component { ZqAgentStripGlyph {} }
        }
    }
    Component {
        id: bubbleComponent
        ZqAgentBubble {}
    }

    // Dictation keeps working in every mode.
    DesktopSttHost {
        x: 0
        y: 0
        width: 1
        height: 1
    }
}
