import QtQuick
import QtQuick.Controls
import Quarnhold

// The slides of a carousel full screen, one a page, each zoomable; a draft of the server's
// also offers to redo the slide on screen.
Rectangle {
    id: viewer
    objectName: "carouselViewer"
    required property var urls
    property string reviewId: ""
    property int initialIndex: 0
    readonly property alias model: carousel
    signal closed()

    color: "black"
    implicitWidth: 640
    implicitHeight: 480

    CarouselViewerState { id: carousel }
    Component.onCompleted: {
        carousel.setup(viewer.reviewId, viewer.urls, viewer.initialIndex)
        pager.currentIndex = carousel.index
        pager.positionViewAtIndex(carousel.index, ListView.Beginning)
    }

    ListView {
        id: pager
        objectName: "carouselPager"
        anchors.fill: parent
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        boundsBehavior: Flickable.StopAtBounds
        interactive: !carousel.zoomed
        model: carousel.urls
        // Only a settled swipe moves the slide on screen; model resets do not.
        onMovementEnded: carousel.pageChanged(currentIndex)
        delegate: Item {
            id: slide
            required property int index
            required property string modelData
            width: pager.width
            height: pager.height
            objectName: "carouselSlide" + index

            Connections {
                target: carousel
                function onZoomReset() { if (carousel.resetSlot === slide.index) picture.scale = 1 }
            }
            Image {
                id: picture
                objectName: "carouselPicture" + slide.index
                anchors.fill: parent
                source: slide.modelData
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                PinchHandler {
                    minimumScale: 1
                    maximumScale: 4
                    onActiveChanged: if (!active) carousel.zoomEnded(picture.scale)
                }
                DragHandler { enabled: carousel.zoomed }
            }
            BusyIndicator { anchors.centerIn: parent; running: picture.status === Image.Loading; visible: running }
            MaterialIcon {
                anchors.centerIn: parent
                visible: picture.status === Image.Error
                name: "broken_image"
                size: 64
                color: Qt.rgba(1, 1, 1, 0.3)
            }
            Rectangle {
                objectName: "carouselVeil" + slide.index
                anchors.fill: parent
                visible: carousel.regeneratingSlot === slide.index
                color: Qt.rgba(0, 0, 0, 0.54)
                Column {
                    anchors.centerIn: parent
                    width: parent.width - 48
                    spacing: 8
                    BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
                    Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: "Regenerating this slide\u2026"; color: "white"; font.pixelSize: 15; font.weight: Font.DemiBold }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: "Takes about a minute \u2014 you can leave, it lands on the card."
                        color: Qt.rgba(1, 1, 1, 0.8)
                        font.pixelSize: 12
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "carouselCounter"
        x: 16; y: 16
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.45)
        width: counter.implicitWidth + 20
        height: counter.implicitHeight + 10
        Text { id: counter; objectName: "carouselCounterText"; anchors.centerIn: parent; text: carousel.counterText; color: "white"; font.pixelSize: 13 }
    }
    AbstractButton {
        objectName: "carouselClose"
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 16
        width: 40; height: 40
        background: Rectangle { radius: 20; color: Qt.rgba(0, 0, 0, 0.45) }
        contentItem: MaterialIcon { name: "close"; size: 22; color: "white" }
        onClicked: viewer.closed()
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        spacing: 14
        Row {
            objectName: "carouselDots"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: carousel.dotsShown
            spacing: 6
            Repeater {
                model: carousel.urls.length
                Rectangle {
                    required property int index
                    width: index === carousel.index ? 36 : 12
                    height: 6
                    radius: 3
                    color: index === carousel.index ? "white" : Qt.rgba(1, 1, 1, 0.35)
                    Behavior on width { NumberAnimation { duration: 200 } }
                    Behavior on color { ColorAnimation { duration: 200 } }
                }
            }
        }
        AbstractButton {
            id: pill
            objectName: "carouselRegenerate"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: carousel.canRegenerate
            enabled: carousel.regeneratingSlot < 0
            leftPadding: 16; rightPadding: 16; topPadding: 10; bottomPadding: 10
            background: Rectangle { radius: height / 2; color: Qt.rgba(1, 1, 1, 0.16); border.width: 1; border.color: Qt.rgba(1, 1, 1, 0.25) }
            contentItem: Row {
                spacing: 8
                MaterialIcon { name: "auto_fix_high"; size: 18; color: "white" }
                Text { objectName: "carouselRegenerateText"; text: carousel.pillText; color: "white"; font.pixelSize: 13; font.weight: Font.DemiBold }
            }
            onClicked: sheetLoader.open(carousel.index)
        }
    }

    // The regenerate sheet, over the viewer, on the slot tapped.
    Loader {
        id: sheetLoader
        objectName: "carouselSheetLoader"
        property int slot: 0
        anchors.fill: parent
        active: false
        function open(s) { slot = s; active = true }
        sourceComponent: Item {
            // The scrim closes the sheet: not a control.
            Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.4); Accessible.ignored: true; TapHandler { onTapped: sheetLoader.active = false } }
            RegeneratePromptSheet {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.height * 0.72
                viewerState: carousel
                slot: sheetLoader.slot
                onDismissed: sheetLoader.active = false
            }
        }
    }
}
