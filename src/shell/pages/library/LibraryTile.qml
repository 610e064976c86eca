import QtQuick
import QtQuick.Controls
import Quarnhold

// One asset of the results grid: its thumbnail, name and a line of kind, duration and size.
Rectangle {
    id: tile
    required property string assetId
    required property string name
    required property string meta
    required property string thumbUrl
    required property string icon
    required property bool isAudio
    required property bool matched
    required property bool chosen
    required property bool playing
    signal clicked()
    signal doubleClicked()
    signal playToggled()

    objectName: "libraryTile_" + assetId
    radius: 10
    color: ZqDtColors.panelBg
    border.width: chosen ? 2 : 1
    border.color: chosen ? ZqDtColors.accent : ZqDtColors.border

    // For the keyboard and a screen reader: Space chooses the asset, Return opens it.
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: tile.name
    Accessible.selected: tile.chosen
    Accessible.focusable: true
    Accessible.onPressAction: tile.clicked()
    Keys.onSpacePressed: tile.clicked()
    Keys.onReturnPressed: tile.doubleClicked()
    Keys.onEnterPressed: tile.doubleClicked()
    ZqFocusRing { targetRadius: tile.radius }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.clicked()
        onDoubleClicked: tile.doubleClicked()
    }

    LibraryThumb {
        id: thumb
        x: 1
        y: 1
        width: parent.width - 2
        height: parent.height - 48
        topRadius: 9
        assetId: tile.assetId
        title: tile.name
        url: tile.thumbUrl
        icon: tile.icon
        isAudio: tile.isAudio
        playing: tile.playing
        onPlayToggled: tile.playToggled()
    }

    Column {
        x: 10
        y: thumb.y + thumb.height + 6
        width: parent.width - 20
        spacing: 2
        Text {
            width: parent.width
            text: tile.name
            font: ZqDtText.body.font
            color: ZqDtColors.textPrimary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Row {
            width: parent.width
            spacing: 4
            Text {
                width: parent.width - (spark.visible ? spark.width + 4 : 0)
                text: tile.meta
                font: ZqDtText.caption.font
                color: ZqDtColors.textTertiary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            ZqGlyph {
                id: spark
                objectName: "libraryTileMatched"
                visible: tile.matched
                name: "auto_awesome"
                size: 12
                color: ZqDtColors.accent
                readonly property string tooltip: "Matched by what it looks or sounds like"
                HoverHandler { id: sparkHover }
                ToolTip.visible: sparkHover.hovered && spark.Window.window !== null
                ToolTip.text: tooltip
                ToolTip.delay: 400
            }
        }
    }
}
