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

    // By address: the floating surfaces, and the player and face types under them, are read only
    // when the window first floats.
    Loader {
        id: floating
        objectName: "floatingSurface"
        anchors.fill: parent
        active: root.surface === "pill" || root.surface === "bubble"
        source: root.surface === "pill" ? "qrc:/Quarnhold/kit/player/NowPlayingPill.qml"
              : root.surface === "bubble" ? "qrc:/Quarnhold/shell/ZqAgentBubble.qml" : ""
        // The strip's agent glyph, made once and kept with the loader.
        property Component glyph: null
        function takeKeyboard() {
            if (!item) return
            const first = item.nextItemInFocusChain(true)
            for (let at = first; at; at = at.parent)
                if (at === item) return first.forceActiveFocus(Qt.TabFocusReason)
        }
        onLoaded: {
            // The application it replaced is parked and takes no keys: the keyboard goes to
            // the surface's first control, not to nothing until a Tab.
            Qt.callLater(floating.takeKeyboard)
            if (root.surface !== "pill") return
            if (!glyph) glyph = Qt.createComponent("qrc:/Quarnhold/shell/ZqAgentStripGlyph.qml", Component.PreferSynchronous, floating)
            item.trailing = glyph
        }
        Connections {
            target: floating.item
            ignoreUnknownSignals: true
            function onMenuRequested() { DesktopTrayService.popUpMenuAtCursor() }
        }
    }

    // Dictation keeps working in every mode.
    DesktopSttHost {
        x: 0
        y: 0
        width: 1
        height: 1
    }
}
