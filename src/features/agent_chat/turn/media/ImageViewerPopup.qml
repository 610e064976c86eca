import QtQuick
import QtQuick.Controls
import Quarnhold

// A picture of the chat full screen, over the whole window, until its close button.
Popup {
    id: popup
    objectName: "imageViewerPopup"
    PopupNode { popup: popup; name: "Picture" }
    focus: true
    // {url, title, downloadTitle}
    property var shown: ({})

    function show(what) {
        shown = what
        open()
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    padding: 0
    background: null
    contentItem: Loader {
        active: popup.visible
        sourceComponent: FullScreenImageViewer {
            url: popup.shown.url || ""
            title: popup.shown.title || ""
            downloadTitle: popup.shown.downloadTitle || ""
            onClosed: popup.close()
        }
    }
}
