import QtQuick
import QtQuick.Controls
import Quarnhold

// The app's messages drawn inside a popup of the window's popup layer (a sheet such as the
// chat settings). The window's own message bars lie under every such popup, so while the
// popup is open they stand aside and its messages are drawn here, over the popup itself.
// Nothing is added to the popup layer outside the popup, so dialogs keep their presses.
Item {
    id: layer
    objectName: "popupMessages"
    // The popup this is declared in.
    required property Popup popup

    // Window coordinates: the popup layer fills the window, the content sits at the padding.
    readonly property Item windowLayer: popup.parent
    x: -(popup.x + popup.leftPadding)
    y: -(popup.y + popup.topPadding)
    width: windowLayer ? windowLayer.width : 0
    height: windowLayer ? windowLayer.height : 0
    z: 100000

    readonly property bool drawing: popup.opened
    property var claimedFrom: null
    function claim(on) {
        const window = on ? layer.Window.window : claimedFrom
        if (on === (claimedFrom !== null) || !window || window.messagesInPopups === undefined)
            return
        window.messagesInPopups += on ? 1 : -1
        claimedFrom = on ? window : null
    }
    onDrawingChanged: claim(drawing)
    Component.onCompleted: claim(drawing)
    Component.onDestruction: claim(false)

    MessageBar {
        objectName: "popupMessengerBar"
        host: layer.drawing ? Navigation.messenger : null
        availableWidth: layer.width - 2 * horizontalMargin
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: placedInset
    }
    MessageBar {
        objectName: "popupSnackbarBar"
        host: layer.drawing ? Navigation.snackbar : null
        availableWidth: layer.width - 2 * horizontalMargin
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: placedInset
    }
}
