import QtQuick
import QtQuick.Controls
import Quarnhold

// Choosing among the avatar's profile pictures; already attached ones read "Added".
Rectangle {
    id: sheet
    objectName: "profileImageSheet"
    property string avatarId: ""
    property var attached: []
    readonly property alias model: pick
    signal chosen(var urls)
    signal dismissed()

    color: AppThemeService.sheetBackground
    radius: 20
    implicitWidth: 400
    implicitHeight: 560

    ProfileImageSheetState { id: pick; attached: sheet.attached }
    Component.onCompleted: pick.load(sheet.avatarId)

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        Row {
            width: parent.width
            spacing: 10
            MaterialIcon { name: "account_circle"; size: 28; color: AppThemeService.accentColor }
            Column {
                width: parent.width - 28 - 40 - 20
                Text { text: "Avatar profile images"; font.pixelSize: 16; font.weight: Font.Bold; color: AppThemeService.textPrimary }
                Text { text: "Pick the shots that fit this piece"; font.pixelSize: 12; color: AppThemeService.textSecondary }
            }
            AbstractButton {
                objectName: "profileSheetClose"
                width: 40; height: 40
                contentItem: MaterialIcon { name: "close"; size: 22; color: AppThemeService.textPrimary }
                onClicked: sheet.dismissed()
            }
        }
        Item {
            width: parent.width
            height: parent.height - 52 - footer.height - 24
            BusyIndicator { anchors.centerIn: parent; running: pick.loading; visible: running }
            Text {
                objectName: "profileSheetEmpty"
                anchors.centerIn: parent
                width: parent.width - 32
                visible: !pick.loading && pick.tiles.length === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "This avatar has no profile images yet. Add some in the avatar profile, or use \"From device\"."
                color: AppThemeService.textSecondary
            }
            GridView {
                objectName: "profileSheetGrid"
                anchors.fill: parent
                visible: !pick.loading && pick.tiles.length > 0
                cellWidth: width / 3
                cellHeight: cellWidth / 0.82
                clip: true
                model: pick.tiles
                delegate: Item {
                    id: tile
                    required property var modelData
                    required property int index
                    objectName: "profileTile" + index
                    width: GridView.view.cellWidth
                    height: GridView.view.cellHeight
                    opacity: modelData.added ? 0.45 : 1
                    Rectangle {
                        x: 4; y: 4
                        width: parent.width - 8
                        height: parent.height - 8 - 18
                        radius: 10
                        color: "#9E9E9E"
                        clip: true
                        border.width: tile.modelData.added || tile.modelData.selected ? 2 : 0
                        border.color: AppThemeService.accentColor
                        Image { id: pic; anchors.fill: parent; source: tile.modelData.url; fillMode: Image.PreserveAspectCrop; asynchronous: true }
                        MaterialIcon { anchors.centerIn: parent; visible: pic.status === Image.Error; name: "broken_image"; size: 22; color: "white" }
                        MaterialIcon {
                            anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 4
                            visible: tile.modelData.added || tile.modelData.selected
                            name: tile.modelData.added ? "check_circle_outline" : "check_circle"
                            size: 20
                            color: AppThemeService.accentColor
                        }
                    }
                    Text {
                        objectName: "profileTileLabel" + tile.index
                        anchors.bottom: parent.bottom
                        x: 4
                        width: parent.width - 8
                        text: tile.modelData.label
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        color: AppThemeService.textPrimary
                    }
                    ZqPressArea { anchors.fill: parent; name: tile.modelData.label; checkable: true; checked: tile.modelData.selected; enabled: !tile.modelData.added; onClicked: pick.toggle(tile.modelData.url) }
                }
            }
        }
        AppPushButton {
            id: footer
            objectName: "profileSheetAdd"
            width: parent.width
            text: pick.buttonText
            enabled: pick.selected.length > 0
            onClicked: sheet.chosen(pick.selected)
        }
    }
}
