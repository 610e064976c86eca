import QtQuick
import QtQuick.Controls
import Quarnhold

// The avatar's loops as a grid of 9:16 thumbnails, newest first; a tile opens the reels feed.
Item {
    id: tab
    property bool active: false
    property alias avatarId: videos.avatarId
    property alias avatarName: videos.avatarName
    property alias avatarImageUrl: videos.avatarImageUrl
    property alias guest: videos.guest
    readonly property int columns: Math.max(2, Math.ceil((width - 32) / 202))
    readonly property real tileWidth: (width - 32 - (columns - 1) * 2) / columns

    implicitHeight: content.height + 32
    height: implicitHeight

    function scrolled(offset, maximum) { videos.scrolled(offset, maximum) }

    ProfileVideosTabState {
        id: videos
        objectName: "profileVideosTabState"
        onNotice: (title, message) => title === "Error" ? AppToasts.error(message) : AppToasts.success(message)
    }

    Column {
        id: content
        x: 16
        y: 16
        width: tab.width - 32
        spacing: 12
        SeriesRow {
            objectName: "profileVideosSeries"
            x: -16
            width: tab.width
            visible: videos.view !== "placeholder" && height > 0
            store: "videos"
            avatarId: videos.avatarId
            title: "Series"
            titleColor: AppThemeService.isLightMode ? ZqDtColors.textPrimary : "white"
            posterWidth: 122
            onOpenFeed: videos.openSeriesFeed()
        }
        ZqEmptyState {
            objectName: "profileVideosEmpty"
            width: parent.width
            visible: videos.view === "empty"
            icon: "video_library"
            title: "No videos yet"
            actionComponent: Component {
                ZqButton {
                    objectName: "profileVideosRefresh"
                    label: "Refresh"
                    icon: "refresh"
                    action: () => videos.refresh()
                }
            }
        }
        Flow {
            width: parent.width
            spacing: 2
            visible: videos.view !== "empty"
            Repeater {
                model: videos.view === "placeholder" ? 9 : videos.tiles
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    readonly property bool real: videos.view === "grid"
                    objectName: real ? "profileVideoTile_" + modelData.id : "profileVideoPlaceholder"
                    width: tab.tileWidth
                    height: width / 0.5625
                    color: real ? ZqDtColors.elevatedBg : Qt.rgba(ZqDtColors.elevatedBg.r, ZqDtColors.elevatedBg.g, ZqDtColors.elevatedBg.b, 0.4)
                    clip: true
                    ZqGlyph { anchors.centerIn: parent; visible: !parent.real || thumb.status === Image.Error; name: "video_library"; size: 28; color: ZqDtColors.textTertiary }
                    ZqSpinner { anchors.centerIn: parent; visible: parent.real && thumb.status === Image.Loading; color: ZqDtColors.accent }
                    Image {
                        id: thumb
                        anchors.fill: parent
                        visible: parent.real && status === Image.Ready
                        source: parent.real ? modelData.thumbnailUrl : ""
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                    Rectangle {
                        visible: parent.real
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: parent.height * 0.4
                        gradient: Gradient {
                            GradientStop { position: 0.0; color: "transparent" }
                            GradientStop { position: 1.0; color: "#E6000000" }
                        }
                    }
                    Rectangle {
                        visible: parent.real
                        anchors.centerIn: parent
                        width: 44; height: 44; radius: 22
                        color: "#66000000"
                        ZqGlyph { anchors.centerIn: parent; name: "play_arrow"; size: 26; color: "white" }
                    }
                    Row {
                        visible: parent.real
                        x: 8
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 8
                        spacing: 8
                        ZqGlyph { name: "play_circle"; size: 14; color: "white" }
                        Text { text: parent.parent.real ? modelData.views : ""; color: "white"; font.pixelSize: 12; font.weight: Font.DemiBold }
                        ZqGlyph { name: "favorite"; size: 14; color: "white" }
                        Text { text: parent.parent.real ? modelData.likes : ""; color: "white"; font.pixelSize: 12; font.weight: Font.DemiBold }
                    }
                    ZqPressArea { anchors.fill: parent; name: "Open video " + (index + 1); enabled: parent.real; onClicked: videos.open(index) }
                    ZqIconButton {
                        id: tileMenu
                        objectName: "profileVideoMenu"
                        visible: parent.real && !videos.guest
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 6
                        size: 30
                        icon: "more_vert"
                        tooltip: "More"
                        accessibleName: "More for video " + (index + 1)
                        color: "white"
                        action: () => loopMenu.open()
                        ZqMenu {
                            id: loopMenu
                            name: "Video menu"
                            x: tileMenu.width - width
                            y: tileMenu.height + 4
                            width: 172
                            Repeater {
                                model: [{ key: "share", label: "Share", icon: "share" }, { key: "delete", label: "Delete", icon: "delete" }]
                                delegate: ZqMenuItem {
                                    required property var modelData
                                    objectName: "profileVideoMenu_" + modelData.key
                                    icon: modelData.icon
                                    label: modelData.label
                                    tint: modelData.key === "delete" ? "#F4212E" : ZqDtColors.textPrimary
                                    action: () => { loopMenu.close(); videos.menuChosen(tileMenu.parent.modelData.id, modelData.key) }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
