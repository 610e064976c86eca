import QtQuick
import QtQuick.Controls
import Quarnhold

// A picture on a black page: fitted, zoomable from half to four times, with its title, a
// close button and a download button.
Rectangle {
    id: viewer
    objectName: "fullScreenImageViewer"
    required property string url
    property string title: ""
    property string downloadTitle: ""
    signal closed()

    color: "black"
    implicitWidth: 640
    implicitHeight: 480

    Flickable {
        id: area
        anchors.fill: parent
        anchors.topMargin: 56
        contentWidth: Math.max(width, picture.width * picture.scale)
        contentHeight: Math.max(height, picture.height * picture.scale)
        clip: true
        Image {
            id: picture
            objectName: "viewerPicture"
            width: area.width
            height: area.height
            source: viewer.url
            fillMode: Image.PreserveAspectFit
            asynchronous: true
        }
        PinchHandler { target: picture; minimumScale: 0.5; maximumScale: 4 }
        WheelHandler {
            target: picture
            property: "scale"
            acceptedModifiers: Qt.ControlModifier
        }
    }
    BusyIndicator {
        anchors.centerIn: parent
        running: picture.status === Image.Loading
        visible: running
    }
    Text {
        objectName: "viewerFailed"
        anchors.centerIn: parent
        visible: picture.status === Image.Error
        text: "Failed to load image"
        color: "white"
        font.pixelSize: 14
    }

    Row {
        x: 8
        y: 8
        width: parent.width - 16
        height: 40
        spacing: 8
        ZqIconButton {
            objectName: "viewerClose"
            size: 40
            iconSize: 20
            icon: "close"
            color: "white"
            hoverColor: Qt.rgba(1, 1, 1, 0.14)
            tooltip: "Close"
            action: () => viewer.closed()
        }
        Text {
            width: parent.width - 112
            anchors.verticalCenter: parent.verticalCenter
            text: viewer.title
            color: "white"
            elide: Text.ElideRight
            font.pixelSize: 15
        }
        ZqIconButton {
            objectName: "viewerDownload"
            size: 40
            iconSize: 20
            icon: "download"
            color: "white"
            hoverColor: Qt.rgba(1, 1, 1, 0.14)
            tooltip: "Download"
            action: () => MediaSaver.save(viewer, "image", MediaSaver.downloadTitle(viewer.title, viewer.downloadTitle), viewer.url)
        }
    }
}
