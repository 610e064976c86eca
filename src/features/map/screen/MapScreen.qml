import QtQuick
import Quarnhold

// The places map: the selected day's tiles, dotted path and numbered pins, the day bar over
// the top, and a sheet with the day's summary or the open place. The state object owns the
// controller; this lays out and moves the camera and the sheet.
Item {
    id: page
    objectName: "mapScreen"
    // Opened over the workspace, the page names itself in the title bar.
    readonly property string breadcrumb: "Places"
    // The workspace tells each page which destination it is.
    property int destination: -1
    // Hosts that show the map as a side panel pass these.
    property var onClosePanel: null
    property bool expanded: false
    property var onToggleExpand: null
    property bool canGoBack: false
    signal backRequested()

    readonly property bool dark: !AppThemeService.isLightMode
    readonly property var c: screenState.controller

    MapScreenState {
        id: screenState
        onFrameRequested: Qt.callLater(page.frame)
    }

    function frame() {
        const box = screenState.frameBox()
        if (box.minLat === undefined) return
        if (!map.fitBounds(box.minLat, box.minLng, box.maxLat, box.maxLng, 40, 96, 40, 236)) {
            const first = c.path.length > 0 ? c.path[0] : null
            if (first) map.moveTo(first.x, first.y, 14)
        }
    }

    Connections {
        target: page.c
        function onPlaceOpened(lat, lng) {
            map.moveTo(lat, lng, screenState.placeZoom(map.zoom))
            const to = screenState.snapSheet(sheet.size)
            if (to > 0) sheet.animateTo(to)
        }
    }

    Rectangle {
        anchors.fill: parent
        color: AppThemeService.solidBackgroundColor
    }

    TileMapItem {
        id: map
        objectName: "placesMap"
        anchors.fill: parent
        dark: page.dark
        path: page.c.path
        pathColor: AppThemeService.accentColor
        onTapped: page.c.closePlace()
    }

    Item {
        id: pins
        anchors.fill: parent
        Repeater {
            model: page.c.pins
            delegate: MapPlacePin {
                required property var modelData
                pin: modelData
                // Re-placed whenever the camera moves.
                readonly property point at: {
                    map.zoom; map.centerLat; map.centerLng; map.width; map.height
                    return map.positionOf(modelData.lat, modelData.lng)
                }
                x: at.x - width / 2
                y: at.y - height * 0.75
                onOpen: page.c.openPlaceOf(modelData.segmentIndex)
            }
        }
    }

    // Zoom and recentre, for a mouse without a wheel or a trackpad pinch.
    Column {
        objectName: "placesMapControls"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        MapRoundButton {
            objectName: "placesZoomIn"
            icon: "add"
            label: "Zoom in"
            disabled: map.zoom >= 19
            onTapped: map.moveTo(map.centerLat, map.centerLng, Math.min(19, map.zoom + 1))
        }
        MapRoundButton {
            objectName: "placesZoomOut"
            icon: "remove"
            label: "Zoom out"
            disabled: map.zoom <= 2
            onTapped: map.moveTo(map.centerLat, map.centerLng, Math.max(2, map.zoom - 1))
        }
        MapRoundButton {
            objectName: "placesRecentre"
            icon: "center_focus_strong"
            label: "Centre the map"
            disabled: page.c.path.length === 0 && page.c.pins.length === 0
            onTapped: page.frame()
        }
    }

    MapTopBar {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        controller: page.c
        closeAction: page.onClosePanel
        expanded: page.expanded
        toggleAction: page.onToggleExpand
        canGoBack: page.canGoBack
        onBack: page.backRequested()
    }

    MapSheet {
        id: sheet
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        available: page.height
        controller: page.c
    }
}
