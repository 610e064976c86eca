import QtQuick
import Quarnhold

// The accent circle that plays and pauses; a spinner while the song loads (still clickable).
ZqHoverable {
    id: button
    objectName: "nowPlayingPlayButton"
    property real size: 34
    property real iconSize: 21
    property real spinnerStroke: 2
    property bool showTooltip: true

    width: size
    height: size
    radius: size / 2
    hoverColor: "transparent"
    tooltip: showTooltip ? (NowPlayingDisplay.playing ? "Pause  (Space)" : "Play  (Space)") : ""
    action: () => NowPlayingDisplay.togglePlayPause()
    // A toggle whose name stays: a reader hears the state turn (Qt 6.4 sends a renamed
    // control's new name to the bus as an object, which a screen reader cannot speak).
    accessibleName: "Play"
    checkable: true
    checked: NowPlayingDisplay.playing

    Rectangle {
        id: circle
        width: button.size
        height: button.size
        radius: button.size / 2
        color: button.pressed ? Qt.darker(ZqDtColors.accent, 1.1) : button.hovered ? Qt.lighter(ZqDtColors.accent, 1.08) : ZqDtColors.accent
        Behavior on color { ColorAnimation { duration: 110 } }
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: ShadowEffect {
            color: Qt.rgba(ZqDtColors.accent.r, ZqDtColors.accent.g, ZqDtColors.accent.b, 0.4)
            verticalOffset: button.size > 50 ? 6 : 3
            blur: button.size > 50 ? 24 : 10
        }
        ZqSpinner {
            anchors.centerIn: parent
            visible: NowPlayingDisplay.loading
            width: button.iconSize * 0.8
            height: width
            stroke: button.spinnerStroke
            color: ZqDtColors.onAccent
        }
        ZqGlyph {
            objectName: "nowPlayingPlayGlyph"
            anchors.centerIn: parent
            visible: !NowPlayingDisplay.loading
            name: NowPlayingDisplay.playing ? "pause_rounded" : "play_arrow_rounded"
            size: button.iconSize
            color: ZqDtColors.onAccent
        }
    }
}
