import QtQuick
import Quarnhold

// The playing song's lyrics, or a spinner while they load, or "No lyrics".
Item {
    id: panel
    objectName: "desktopLyricsPanel"

    DesktopLyricsPanelState { id: state }

    ZqSpinner {
        anchors.centerIn: parent
        visible: state.loading
        width: 20
        height: 20
        color: ZqDtColors.accent
    }
    ZqEmptyState {
        objectName: "lyricsEmpty"
        anchors.centerIn: parent
        visible: !state.loading && !state.hasLyrics
        icon: "lyrics_rounded"
        title: "No lyrics"
        subtitle: "This track has no synced or embedded lyrics."
    }
    SynchronizedLyricsView {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        visible: !state.loading && state.hasLyrics
        lines: state.lines
        currentLine: state.currentLine
    }
}
