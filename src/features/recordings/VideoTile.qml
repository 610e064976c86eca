import QtQuick
import QtQuick.Controls
import Quarnhold

// One take of the Video tab: its poster frame with the duration, the star and the menu over it,
// then the script's name and the take's number and time. A tap on the poster plays the take.
Item {
    id: tile
    property var entry: ({})
    property var v: null
    readonly property string takeId: entry.takeId || ""
    readonly property string poster: v && v.posters[takeId] ? v.posters[takeId] : ""
    readonly property color star: "#FFC933"
    signal playRequested()
    objectName: "videoTile_" + takeId

    Component.onCompleted: if (v) v.requestPoster(takeId)

    Item {
        id: area
        width: parent.width
        height: parent.height - 44

        // The poster; its corners are rounded by a ring in the page colour drawn over it (a
        // mask needs shaders, which the software renderer lacks).
        Item {
            id: content
            anchors.fill: parent
            clip: true
            Rectangle {
                anchors.fill: parent
                color: AppThemeService.cardColorElevated
                ZqGlyph {
                    objectName: "videoPosterPlaceholder_" + tile.takeId
                    anchors.centerIn: parent
                    visible: image.status !== Image.Ready
                    name: "movie"
                    size: 34
                    color: AppThemeService.mutedIconColor
                }
            }
            Image {
                id: image
                objectName: "videoPoster_" + tile.takeId
                anchors.fill: parent
                source: tile.poster
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                visible: status === Image.Ready
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 46
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.55) }
                }
            }
            Rectangle {
                anchors.fill: parent
                anchors.margins: -8
                radius: 22
                color: "transparent"
                border.width: 8
                border.color: AppThemeService.scaffoldBackground
            }
        }
        ZqPressArea {
            name: "Play " + (tile.entry.scriptTitle || "this take")
            objectName: "videoPlay_" + tile.takeId
            anchors.fill: parent
            onClicked: if (tile.v && tile.v.playable(tile.takeId)) tile.playRequested()
        }

        // Duration, bottom left.
        Rectangle {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 8
            width: durationText.implicitWidth + 14
            height: 20
            radius: 7
            color: Qt.rgba(0, 0, 0, 0.55)
            Text {
                id: durationText
                anchors.centerIn: parent
                text: tile.entry.duration || ""
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: "white"
            }
        }
        // Star, top left, only for a starred take.
        Rectangle {
            objectName: "videoStar_" + tile.takeId
            visible: !!tile.entry.favourite
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: 8
            width: 23
            height: 20
            radius: 7
            color: Qt.rgba(0, 0, 0, 0.55)
            ZqGlyph {
                anchors.centerIn: parent
                name: "star"
                size: 13
                color: tile.star
            }
        }
        // Menu, top right.
        Rectangle {
            id: menuButton
            objectName: "videoMenu_" + tile.takeId
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 6
            width: 30
            height: 30
            radius: 15
            color: Qt.rgba(0, 0, 0, 0.42)
            Accessible.role: Accessible.Button
            Accessible.name: "More for " + (tile.entry.scriptTitle || "this take")
            ZqGlyph {
                anchors.centerIn: parent
                name: "more_vert"
                size: 18
                color: "white"
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: menu.open()
            }
            Menu {
                id: menu
                PopupNode { popup: menu; name: "Video menu" }
                y: parent.height
                background: Rectangle {
                    implicitWidth: 200
                    radius: 10
                    color: AppThemeService.sheetBackground
                    border.width: 1
                    border.color: AppThemeService.cardBorderColor
                }
                Repeater {
                    model: [{ value: "favourite", icon: tile.entry.favourite ? "star" : "star_border",
                              label: tile.entry.favourite ? "Remove star" : "Star this take", danger: false },
                            { value: "rename", icon: "edit", label: "Rename script", danger: false },
                            { value: "photos", icon: "photo_library", label: "Save to Photos", danger: false },
                            { value: "delete", icon: "delete_outline", label: "Delete", danger: true }]
                    MenuItem {
                        required property var modelData
                        objectName: "videoMenu_" + modelData.value
                        height: 48
                        contentItem: Row {
                            spacing: 10
                            ZqGlyph {
                                anchors.verticalCenter: parent.verticalCenter
                                name: modelData.icon
                                size: 18
                                color: modelData.danger ? RecordingsViewRules.dangerColor() : AppThemeService.textPrimary
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.label
                                font.pixelSize: 14
                                color: modelData.danger ? RecordingsViewRules.dangerColor() : AppThemeService.textPrimary
                            }
                        }
                        background: Rectangle { color: parent.highlighted ? AppThemeService.cardColorElevated : "transparent"; radius: 6 }
                        onTriggered: tile.choose(modelData.value)
                    }
                }
            }
        }
        // Play mark, centred, takes no touches.
        Rectangle {
            anchors.centerIn: parent
            width: 44
            height: 44
            radius: 22
            color: Qt.rgba(0, 0, 0, 0.38)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.55)
            ZqGlyph {
                anchors.centerIn: parent
                name: "play_arrow"
                size: 26
                color: "white"
            }
        }
    }

    Text {
        id: titleLine
        objectName: "videoTitle_" + tile.takeId
        anchors.top: area.bottom
        anchors.topMargin: 6
        width: parent.width
        text: tile.entry.scriptTitle || ""
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: AppThemeService.textPrimary
    }
    Text {
        objectName: "videoMetaLine_" + tile.takeId
        anchors.top: titleLine.bottom
        anchors.topMargin: 2
        width: parent.width
        text: tile.entry.meta || ""
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 12
        color: AppThemeService.textSecondary
    }

    function choose(value) {
        if (!v) return
        if (value === "favourite") v.toggleFavouriteOf(takeId)
        else if (value === "rename") { renameField.text = entry.scriptTitle; renameDialog.open() }
        else if (value === "photos") v.saveToPhotos(takeId)
        else if (value === "delete") deleteDialog.open()
    }

    RecordingsDialog {
        id: renameDialog
        objectName: "videoRenameDialog"
        title: "Rename"
        Column {
            width: parent.width
            spacing: 12
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: tile.v ? tile.v.renameNote(tile.entry.takeTotal || 0) : ""
                font.pixelSize: 14
                color: AppThemeService.textSecondary
            }
            AppTextField {
                id: renameField
                objectName: "videoRenameField"
                width: parent.width
                placeholderText: "Script name"
                focus: true
            }
        }
        actions: [
            { label: "Cancel", name: "videoRenameCancel", run: () => renameDialog.close() },
            { label: "Save", accent: true, name: "videoRenameSave",
              run: () => { renameDialog.close(); tile.v.renameTake(tile.takeId, renameField.text) } }
        ]
        onOpened: renameField.forceActiveFocus()
    }
    RecordingsDialog {
        id: deleteDialog
        objectName: "videoDeleteDialog"
        title: "Delete this take?"
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "The video file is removed from this device. Your script is kept."
            font.pixelSize: 14
            color: AppThemeService.textSecondary
        }
        actions: [
            { label: "Cancel", name: "videoDeleteCancel", run: () => deleteDialog.close() },
            { label: "Delete", danger: true, name: "videoDeleteConfirm",
              run: () => { deleteDialog.close(); tile.v.removeTake(tile.takeId) } }
        ]
    }
}
