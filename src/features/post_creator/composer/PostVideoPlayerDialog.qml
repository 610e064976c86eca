import QtQuick
import QtQuick.Controls
import Quarnhold

// One video of a post over the whole window, playing at once and looping; a tap on the
// backdrop or the round cross closes it.
Popup {
    id: dialog
    PopupNode { popup: dialog; name: "Video Player" }
    objectName: "postVideoPlayer"
    focus: true
    property string source: ""
    readonly property var player: playerLoader.item

    function play(address) {
        const trimmed = (address || "").trim()
        if (trimmed === "") return
        source = trimmed
        open()
    }

    parent: Overlay.overlay
    x: 0; y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    dim: false
    padding: 0
    closePolicy: Popup.CloseOnEscape
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic } }
    onClosed: source = ""

    background: Rectangle { color: Qt.rgba(0, 0, 0, 0.88) }

    contentItem: Item {
        Accessible.role: Accessible.Dialog
        Accessible.name: "Video Player"

        MouseArea { objectName: "postVideoPlayerBackdrop"; anchors.fill: parent; onClicked: dialog.close() }

        Rectangle {
            id: frame
            readonly property real aspect: dialog.player && dialog.player.controller.aspectRatio > 0
                                           ? dialog.player.controller.aspectRatio : 16 / 9
            x: 14
            width: parent.width - 28
            height: Math.min(parent.height - 2 * 64, width / aspect)
            anchors.verticalCenter: parent.verticalCenter
            radius: 14
            color: "black"
            clip: true
            // Taps on the video stay with the video (pause and play), never the backdrop.
            MouseArea { anchors.fill: parent }
            Loader {
                id: playerLoader
                anchors.fill: parent
                active: dialog.source !== ""
                sourceComponent: VideoPlayerWidget {
                    source: dialog.source
                    autoPlay: true
                    looping: true
                }
            }
        }

        Rectangle {
            objectName: "postVideoPlayerClose"
            anchors { top: parent.top; right: parent.right; margins: 14 }
            width: 36; height: 36; radius: 18
            color: Qt.rgba(0, 0, 0, 0.45)
            border.width: 1; border.color: AppThemeService.dividerColor
            ZqGlyph { anchors.centerIn: parent; name: "close_rounded"; size: 20; color: "white" }
            ZqHoverable { accessibleName: "Close the video"; anchors.fill: parent; radius: 18; action: function() { dialog.close() } }
        }
    }
}
