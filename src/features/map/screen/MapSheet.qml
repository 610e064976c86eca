import QtQuick
import Quarnhold

// The draggable sheet over the bottom of the map: 0.14 to 0.86 of the height, starting at
// 0.30. It shows the open place, else the day's summary.
Item {
    id: sheet
    objectName: "mapSheet"
    required property var controller
    property real available: 600
    property real size: 0.30
    readonly property real minSize: 0.14
    readonly property real maxSize: 0.86

    function animateTo(to) {
        snap.to = to
        snap.restart()
    }

    height: available * size
    NumberAnimation {
        id: snap
        target: sheet
        property: "size"
        duration: 220
        easing.type: Easing.OutCubic
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        anchors.bottomMargin: -20
        radius: 20
        color: AppThemeService.sheetBackground
        border.color: AppThemeService.cardBorderColor
    }

    // The handle drags the sheet.
    MouseArea {
        // The handle drags the sheet with the mouse: not a control.
        Accessible.ignored: true
        id: handleArea
        anchors.left: parent.left
        anchors.right: parent.right
        height: 28
        cursorShape: Qt.SizeVerCursor
        property real pressY: 0
        property real pressSize: 0
        onPressed: (mouse) => {
            snap.stop()
            pressY = mapToItem(null, mouse.x, mouse.y).y
            pressSize = sheet.size
        }
        onPositionChanged: (mouse) => {
            const y = mapToItem(null, mouse.x, mouse.y).y
            sheet.size = Math.max(sheet.minSize, Math.min(sheet.maxSize, pressSize + (pressY - y) / sheet.available))
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            width: 36
            height: 4
            radius: 2
            color: AppThemeService.dividerColor
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.topMargin: 24
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        clip: true
        contentWidth: width
        contentHeight: body.height + 28
        boundsBehavior: Flickable.StopAtBounds

        Item {
            id: body
            width: Math.min(780, scroller.width)
            x: (scroller.width - width) / 2
            height: sheet.controller.selectedPlaceId !== "" ? detail.implicitHeight : summary.implicitHeight
            MapDaySummary {
                id: summary
                width: parent.width
                visible: sheet.controller.selectedPlaceId === ""
                controller: sheet.controller
            }
            MapPlaceDetail {
                id: detail
                width: parent.width
                visible: sheet.controller.selectedPlaceId !== ""
                controller: sheet.controller
            }
        }
    }
}
