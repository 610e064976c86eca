import QtQuick
import QtQuick.Controls
import Quarnhold

// A step's screenshot as a thumbnail cropped from the top (at most 150 high); a tap shows
// the whole picture over a dark barrier, zoomable, with its caption. The source is already
// resolved: a web address, or a file inside the product folder.
Item {
    id: shot
    objectName: "stepShot"
    property string source: ""
    property string caption: ""
    readonly property bool failed: picture.status === Image.Error

    // From the picture's own size at this width, not from what it painted: that follows the
    // height this sets.
    implicitHeight: !source || failed ? 0
                    : (picture.status === Image.Ready && picture.implicitWidth > 0
                       ? Math.min(150, Math.round(picture.implicitHeight * width / picture.implicitWidth)) : 90)
    clip: true

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: TurnInks.faded("#9CA3AF", 0.18)
        Image {
            id: picture
            anchors.fill: parent
            source: shot.source
            fillMode: Image.PreserveAspectCrop
            verticalAlignment: Image.AlignTop
            asynchronous: true
        }
        BusyIndicator {
            anchors.centerIn: parent
            width: 14
            height: 14
            running: picture.status === Image.Loading
            visible: running
        }
    }
    ZqPressArea { anchors.fill: parent; name: "View the screenshot"; onClicked: viewer.open()
        // Inside the area: what lies outside it is clipped.
        ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
    }

    Popup {
        id: viewer
        PopupNode { popup: viewer; name: "Screenshot" }
        objectName: "stepShotViewer"
        focus: true
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: parent ? parent.width - 24 : 0
        height: parent ? parent.height - 24 : 0
        modal: true
        background: null
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.88) }
        Column {
            anchors.fill: parent
            spacing: 10
            Flickable {
                id: zoomArea
                width: parent.width
                height: parent.height - captionText.height - closeButton.height - 26
                contentWidth: full.width * full.scale
                contentHeight: full.height * full.scale
                clip: true
                Image {
                    id: full
                    width: zoomArea.width
                    height: zoomArea.height
                    source: viewer.opened ? shot.source : ""
                    fillMode: Image.PreserveAspectFit
                    transformOrigin: Item.TopLeft
                }
                PinchHandler { target: full; minimumScale: 1; maximumScale: 4 }
            }
            Text {
                id: captionText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: shot.caption
                font.pixelSize: 12
                color: TurnInks.traceInk(0.85)
            }
            AppPushButton {
                id: closeButton
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                text: "Close"
                font.pixelSize: 12
                onClicked: viewer.close()
            }
        }
    }
}
