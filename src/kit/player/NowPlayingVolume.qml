import QtQuick
import Quarnhold

// The mute button and the volume slider: 0 while muted, every change sets the volume.
Row {
    id: volume
    objectName: "nowPlayingVolume"
    property real buttonIconSize: 17
    property real sliderWidth: 76
    property bool showsSlider: true
    spacing: 4

    ZqIconButton {
        objectName: "nowPlayingMute"
        anchors.verticalCenter: parent.verticalCenter
        icon: NowPlayingDisplay.volumeIcon
        size: 30
        iconSize: volume.buttonIconSize
        tooltip: NowPlayingDisplay.muteTooltip
        accessibleName: "Mute"
        checkable: true
        checked: NowPlayingController.muted
        action: () => NowPlayingController.toggleMute()
    }
    ZqSeekBar {
        objectName: "nowPlayingVolumeSlider"
        name: "Volume"
        visible: volume.showsSlider
        anchors.verticalCenter: parent.verticalCenter
        width: volume.sliderWidth
        value: NowPlayingDisplay.shownVolume
        barHeight: 3
        activeBarHeight: 5
        onChanged: fraction => NowPlayingController.setVolume(fraction)
    }
}
