import QtQuick
import Quarnhold

// A post's pictures: one alone, or several as a square carousel with a page counter and dots.
// A tap is left to the card, which opens the post page.
Item {
    id: media
    objectName: "feedMedia"
    property var urls: []
    property int currentPage: 0
    readonly property int count: urls ? urls.length : 0
    signal scrolled(real offset, real maximum)
    // A tap on a page of the carousel (the list takes the press, so the card never sees it).
    signal tapped()

    implicitHeight: count === 0 ? 0 : count === 1 ? single.height : carousel.height
    visible: count > 0

    // ---- one picture: full width, cropped, 100 to 500 high
    Rectangle {
        id: single
        objectName: "feedMediaSingle"
        visible: media.count === 1
        width: media.width
        // The count, not `visible`: a covered page must keep its heights.
        height: media.count === 1 ? (singleImage.status === Image.Ready
                           ? Math.max(100, Math.min(500, singleImage.implicitHeight > 0 ? width * singleImage.implicitHeight / singleImage.implicitWidth : 200))
                           : 200) : 0
        radius: 16
        color: ZqDtColors.elevatedBg
        border.color: ZqDtColors.border
        clip: true
        Image {
            id: singleImage
            anchors.fill: parent
            anchors.margins: 1
            source: media.count === 1 ? media.urls[0] : ""
            asynchronous: true
            cache: true
            fillMode: Image.PreserveAspectCrop
        }
        ZqSpinner { anchors.centerIn: parent; width: 20; height: 20; visible: singleImage.status === Image.Loading; color: ZqDtColors.accent }
        ZqGlyph { anchors.centerIn: parent; visible: singleImage.status === Image.Error; name: "broken_image"; size: 32; color: ZqDtColors.textTertiary }
    }

    // ---- several: square pages swiped sideways, at most 400 high
    Rectangle {
        id: carousel
        objectName: "feedMediaCarousel"
        visible: media.count > 1
        width: Math.min(media.width, 400)
        height: media.count > 1 ? width : 0
        radius: 16
        color: ZqDtColors.elevatedBg
        border.color: ZqDtColors.border
        clip: true

        ListView {
            id: pages
            objectName: "feedMediaPages"
            anchors.fill: parent
            anchors.margins: 1
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            boundsBehavior: Flickable.StopAtBounds
            interactive: media.count > 1
            clip: true
            model: media.count > 1 ? media.urls : []
            onCurrentIndexChanged: if (media.visible && currentIndex >= 0) media.currentPage = currentIndex
            onContentXChanged: media.scrolled(contentX - originX, Math.max(0, contentWidth - width))
            delegate: Item {
                required property string modelData
                required property int index
                objectName: "feedMediaPage_" + index
                width: pages.width
                height: pages.height
                ZqPressArea { name: "Open picture " + (index + 1) + " of " + pages.count; anchors.fill: parent; onClicked: media.tapped() }
                Image {
                    id: pageImage
                    anchors.fill: parent
                    source: parent.modelData
                    asynchronous: true
                    cache: true
                    fillMode: Image.PreserveAspectCrop
                }
                // Only the page in view shows its state: a spinner paints past the strip's clip.
                ZqSpinner { anchors.centerIn: parent; width: 20; height: 20; visible: pageImage.status === Image.Loading && parent.index === media.currentPage; color: ZqDtColors.accent }
                ZqGlyph { anchors.centerIn: parent; visible: pageImage.status === Image.Error && parent.index === media.currentPage; name: "broken_image"; size: 32; color: ZqDtColors.textTertiary }
            }
        }

        Rectangle {
            objectName: "feedMediaCounter"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 10
            width: counterText.implicitWidth + 14
            height: 24
            radius: 12
            color: Qt.rgba(0, 0, 0, 0.75)
            Text {
                id: counterText
                objectName: "feedMediaCounterText"
                anchors.centerIn: parent
                text: (media.currentPage + 1) + "/" + media.count
                color: "white"
                font: ZqDtText.caption.font
            }
        }

        Row {
            objectName: "feedMediaDots"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            spacing: 6
            Repeater {
                model: media.count > 1 ? media.count : 0
                delegate: Rectangle {
                    required property int index
                    readonly property bool current: index === media.currentPage
                    objectName: "feedMediaDot_" + index
                    anchors.verticalCenter: parent.verticalCenter
                    width: current ? 8 : 6
                    height: width
                    radius: width / 2
                    color: current ? "white" : Qt.rgba(0.6, 0.6, 0.6, 0.8)
                    Behavior on width { NumberAnimation { duration: 200 } }
                    Behavior on color { ColorAnimation { duration: 200 } }
                }
            }
        }
    }

    // Pages the carousel from outside (keys, tests).
    function showPage(i) {
        if (i < 0 || i >= count) return
        pages.currentIndex = i
    }
}
