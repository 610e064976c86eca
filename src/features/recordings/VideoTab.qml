import QtQuick
import QtQuick.Controls
import Quarnhold

// The library's Video tab: the person's teleprompter takes as poster tiles in two columns,
// grouped by day under the line of the space they take here, a page at a time as the list
// scrolls. Everything comes from the controller; the tab keeps only its scroll position and the
// days the person folded away.
Item {
    id: tab
    objectName: "recordingsVideoTab"
    property var v: null
    property var collapsed: ({})

    function toggleDay(key) {
        const next = Object.assign({}, collapsed)
        if (next[key]) delete next[key]
        else next[key] = true
        collapsed = next
    }

    // ---- loading: four placeholder tiles, not scrolling
    Grid {
        objectName: "videoSkeleton"
        visible: !!tab.v && tab.v.loading
        x: list.x
        width: list.width
        columns: 2
        spacing: 12
        Repeater {
            model: 4
            Rectangle {
                width: (list.width - 12) / 2
                height: width / 0.62
                radius: 14
                color: AppThemeService.cardColor
                SequentialAnimation on opacity {
                    loops: Animation.Infinite
                    NumberAnimation { from: 0.45; to: 0.85; duration: 1100 }
                    NumberAnimation { from: 0.85; to: 0.45; duration: 1100 }
                }
            }
        }
    }

    ZqEmptyState {
        objectName: "videoEmpty"
        anchors.centerIn: parent
        width: Math.min(460, parent.width - 32)
        visible: !!tab.v && !tab.v.loading && tab.v.shown === 0
        icon: "videocam"
        title: "No videos yet"
        subtitle: "Tap Record video to film a piece to camera. The teleprompter scrolls your script as you speak, and every take is kept so you can pick the one you like."
    }

    Flickable {
        id: list
        objectName: "videoList"
        anchors.fill: parent
        anchors.leftMargin: Math.max(16, (parent.width - 760) / 2)
        anchors.rightMargin: anchors.leftMargin
        visible: !!tab.v && !tab.v.loading && tab.v.shown > 0
        clip: true
        contentWidth: width
        // Always a little taller than the view, so that even a short list can be pulled.
        contentHeight: Math.max(body.height, height + 1)
        boundsBehavior: Flickable.DragAndOvershootBounds
        onContentYChanged: {
            if (visible && tab.v && contentY > contentHeight - height - 420) tab.v.loadMore()
        }
        onDragEnded: if (contentY < -80 && tab.v) tab.v.refresh()

        Column {
            id: body
            width: list.width
            spacing: 8

            // ---- the size line
            Row {
                objectName: "videoMeta"
                visible: !!tab.v && tab.v.count > 0
                spacing: 6
                height: 24
                ZqGlyph {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "smartphone"
                    size: 14
                    color: AppThemeService.mutedIconColor
                }
                Text {
                    objectName: "videoMetaText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: tab.v ? "On this device · " + tab.v.formatSize(tab.v.bytes) : ""
                    font.pixelSize: 12
                    color: AppThemeService.textSecondary
                }
            }

            Repeater {
                model: tab.v ? tab.v.groups : []
                delegate: Column {
                    id: day
                    required property var modelData
                    readonly property bool folded: !!tab.collapsed[modelData.key]
                    width: body.width
                    spacing: 4
                    Item {
                        objectName: "videoDay_" + day.modelData.key
                        width: parent.width
                        height: 40
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: day.modelData.label
                                font.pixelSize: 15
                                font.bold: true
                                color: AppThemeService.textPrimary
                            }
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: dayCount.implicitWidth + 12
                                height: 20
                                radius: 10
                                color: AppThemeService.cardColor
                                Text {
                                    id: dayCount
                                    objectName: "videoDayCount_" + day.modelData.key
                                    anchors.centerIn: parent
                                    text: day.modelData.count
                                    font.pixelSize: 11
                                    color: AppThemeService.textSecondary
                                }
                            }
                        }
                        ZqGlyph {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            name: day.folded ? "keyboard_arrow_down" : "keyboard_arrow_up"
                            size: 20
                            color: AppThemeService.mutedIconColor
                        }
                        ZqPressArea {
                            name: day.modelData.label
                            anchors.fill: parent
                            onClicked: tab.toggleDay(day.modelData.key)
                        }
                    }
                    Grid {
                        visible: !day.folded
                        columns: 2
                        spacing: 12
                        Repeater {
                            model: day.folded ? [] : day.modelData.entries
                            delegate: VideoTile {
                                required property var modelData
                                width: (body.width - 12) / 2
                                height: width / 0.62
                                entry: modelData
                                v: tab.v
                                onPlayRequested: player.show(modelData)
                            }
                        }
                    }
                }
            }

            // ---- footer
            Item {
                width: body.width
                height: 48
                ZqSpinner {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    visible: !!tab.v && tab.v.loadingMore
                    color: AppThemeService.accentColor
                }
                ZqGhostButton {
                    objectName: "videoLoadOlder"
                    anchors.centerIn: parent
                    visible: !!tab.v && !tab.v.loadingMore && tab.v.hasMore
                    icon: "history"
                    label: "Load older"
                    action: () => tab.v.loadMore()
                }
                Text {
                    objectName: "videoFooter"
                    anchors.centerIn: parent
                    visible: !!tab.v && !tab.v.loadingMore && !tab.v.hasMore
                    text: tab.v ? "That's everything · " + tab.v.footerLabel(tab.v.count) : ""
                    font.pixelSize: 13
                    color: AppThemeService.textSecondary
                }
            }
            // Room for the floating capture button.
            Item { width: 1; height: 140 }
        }
    }

    // ---- the full-screen player
    Popup {
        id: player
        PopupNode { popup: player; name: "Video player" }
        objectName: "videoPlayerDialog"
        focus: true
        property var entry: null
        function show(e) { entry = e; open() }
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        modal: true
        closePolicy: Popup.CloseOnEscape
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.87) }
        enter: null
        exit: null
        onClosed: entry = null
        background: Rectangle { color: "black" }
        contentItem: Item {
            Loader {
                anchors.centerIn: parent
                width: parent.width
                height: parent.height
                active: !!player.entry
                sourceComponent: VideoPlayerWidget {
                    source: player.entry ? player.entry.filePath : ""
                    autoPlay: true
                    looping: false
                }
            }
            Row {
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 12
                Rectangle {
                    objectName: "videoPlayerClose"
                    width: 36
                    height: 36
                    radius: 18
                    color: Qt.rgba(0, 0, 0, 0.4)
                    ZqGlyph {
                        anchors.centerIn: parent
                        name: "close"
                        size: 20
                        color: "white"
                    }
                    ZqPressArea {
                        name: "Close"
                        anchors.fill: parent
                        onClicked: player.close()
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 48
                    text: player.entry ? player.entry.scriptTitle : ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 16
                    font.bold: true
                    color: "white"
                }
            }
        }
    }
}
