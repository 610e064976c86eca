import QtQuick
import QtQuick.Layouts
import Quarnhold

// The "Create music" overlay: a scrim and a panel over the window with the song form; a
// started generation closes it onto the music page. A dialog for a screen reader, which the
// keyboard goes round in while it is open and leaves for where it was when it closes.
ZqTabRound {
    id: overlay
    objectName: "musicStudioPanel"
    Accessible.role: Accessible.Dialog
    Accessible.name: "Create music"

    // The shell behind the scrim (the rail, the top bar, the page): the window's view this
    // sits in, not the layer of its popups.
    behind: {
        let up = overlay
        while (up.parent && up.parent !== overlay.Window.contentItem) up = up.parent
        return [up]
    }
    property Item focusBefore: null
    Component.onCompleted: {
        focusBefore = Window.activeFocusItem
        // The form may put the keyboard in itself as it loads; else it starts on the first stop.
        Qt.callLater(() => { if (!overlay.holds(overlay.Window.activeFocusItem, overlay)) overlay.moveKeyboard(overlay, true) })
    }
    Component.onDestruction: {
        const back = focusBefore
        if (back && back.visible && back.enabled) back.forceActiveFocus(Qt.OtherFocusReason)
    }

    Rectangle {
        anchors.fill: parent
        color: "#8C000000"
        // A tap beside the panel closes it; its close button does for the keyboard.
        MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: MusicStudioPopup.close() }
    }
    Rectangle {
        id: panel
        anchors.centerIn: parent
        width: 520
        height: MusicStudioPopup.panelHeight(overlay.height)
        radius: 12
        clip: true
        color: ZqDtColors.contentBg
        border.color: ZqDtColors.border
        // Clicks on the panel stay on it.
        MouseArea { anchors.fill: parent }

        Rectangle {
            id: header
            width: parent.width
            height: 44
            color: ZqDtColors.panelBg
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 8
                spacing: 8
                ZqGlyph { name: "auto_awesome_rounded"; size: 16; color: ZqDtColors.accent }
                Text {
                    Layout.fillWidth: true
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    text: "Create music"
                    font: ZqDtText.bodyStrong.font
                    color: ZqDtText.bodyStrong.color
                }
                ZqIconButton {
                    objectName: "musicStudioClose"
                    icon: "close_rounded"
                    tooltip: "Close  (Esc)"
                    action: () => MusicStudioPopup.close()
                }
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: ZqDtColors.border }
        }

        MusicStudioScreen {
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            embedded: true
            onGenerationStarted: Qt.callLater(() => MusicStudioPopup.generationStarted())
        }
    }
}
