import QtQuick
import QtQuick.Layouts
import Quarnhold

// The avatar's inspiration profiles: a tile per link with its platform's mark, and the add row.
// The host hands in the avatar, its stored links and whether it is busy; `changed` follows
// every write.
Column {
    id: panel
    objectName: "inspirationProfilesWidget"
    property alias avatarId: panelState.avatarId
    property alias profiles: panelState.profiles
    property alias disabled: panelState.disabled
    signal changed()
    spacing: 8

    InspirationProfilesWidgetState {
        id: panelState
        onChanged: panel.changed()
    }

    Text {
        text: "Inspiration Profiles"
        font.pixelSize: 13
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
        color: AppThemeService.textSecondary
    }
    Text {
        width: parent.width
        wrapMode: Text.Wrap
        text: "Add social media profiles to guide writing tone. AI will match their tone when writing text posts for you."
        font.pixelSize: 12
        color: AppThemeService.textHint
    }

    Repeater {
        model: panelState.tiles
        delegate: Rectangle {
            id: tile
            required property var modelData
            required property int index
            readonly property color tint: panelState._platformColor(modelData.key, AppThemeService.isLightMode)
            objectName: "inspirationTile_" + index
            width: panel.width
            height: 56
            radius: 12
            color: AppThemeService.cardColor
            border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.25)
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 6
                spacing: 12
                MaterialIcon { name: tile.modelData.icon; size: 22; color: tile.tint }
                Column {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: "inspirationTileLink_" + tile.index
                        width: parent.width
                        text: tile.modelData.link
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: AppThemeService.textPrimary
                    }
                    Text {
                        objectName: "inspirationTileLabel_" + tile.index
                        text: tile.modelData.label
                        font.pixelSize: 12
                        color: Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, 0.7)
                    }
                }
                ZqHoverable {
                    accessibleName: "Remove " + tile.modelData.link
                    objectName: "inspirationTileRemove_" + tile.index
                    width: 36; height: 36; radius: 18
                    clickable: !panelState.busy
                    action: () => panelState.removeProfile(tile.modelData.link)
                    MaterialIcon { anchors.centerIn: parent; name: "close"; size: 18; color: AppThemeService.textSecondary }
                }
            }
        }
    }

    ZqHoverable {
        accessibleName: "Add inspiration profile"
        objectName: "inspirationAdd"
        width: panel.width
        height: 48
        radius: 12
        clickable: !panelState.busy
        action: () => panelState.addProfile()
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "transparent"
            border.color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.4)
        }
        Row {
            anchors.centerIn: parent
            spacing: 8
            Item {
                width: 20; height: 20
                anchors.verticalCenter: parent.verticalCenter
                MaterialIcon { anchors.centerIn: parent; visible: !panelState.saving; name: "add_link"; size: 20; color: AppThemeService.accentColor }
                ZqSpinner { anchors.fill: parent; visible: panelState.saving; color: AppThemeService.accentColor }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Add inspiration profile"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppThemeService.accentColor
            }
        }
    }
}
