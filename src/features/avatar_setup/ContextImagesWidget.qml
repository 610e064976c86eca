import QtQuick
import QtQuick.Layouts
import Quarnhold

// The avatar's context images: a card per picture with its name and description, edit and
// delete, and the add button. `changed` follows every write.
Column {
    id: panel
    objectName: "contextImagesWidget"
    property alias avatarId: imagesState.avatarId
    property alias images: imagesState.images
    property alias disabled: imagesState.disabled
    signal changed()
    spacing: 8

    ContextImagesWidgetState {
        id: imagesState
        onChanged: panel.changed()
    }

    Row {
        spacing: 8
        MaterialIcon { name: "photo_library_outlined"; size: 18; color: AppThemeService.textSecondary; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Context Images"
            font.pixelSize: 13
            font.weight: Font.DemiBold
            font.letterSpacing: 0.5
            color: AppThemeService.textSecondary
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: badgeText.implicitWidth + 12
            height: 18
            radius: 9
            color: Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.15)
            Text { id: badgeText; anchors.centerIn: parent; text: "For AI Context"; font.pixelSize: 10; color: AppThemeService.accentColor }
        }
    }
    Text {
        width: parent.width
        wrapMode: Text.Wrap
        text: "Add images that help AI understand your avatar (sidekicks, alter-egos, etc.)"
        font.pixelSize: 12
        color: AppThemeService.textHint
    }

    Repeater {
        model: imagesState.items
        delegate: Rectangle {
            id: card
            required property var modelData
            required property int index
            objectName: "contextImage_" + index
            width: panel.width
            height: 76
            radius: 12
            color: AppThemeService.cardColor
            border.color: AppThemeService.dividerColor
            RowLayout {
                anchors.fill: parent
                anchors.margins: 8
                spacing: 12
                Rectangle {
                    Layout.preferredWidth: 60
                    Layout.preferredHeight: 60
                    radius: 8
                    clip: true
                    color: AppThemeService.inputBackground
                    Image {
                        id: thumb
                        anchors.fill: parent
                        source: card.modelData.url
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                    }
                    ZqSpinner { anchors.centerIn: parent; width: 16; height: 16; visible: thumb.status === Image.Loading; color: AppThemeService.accentColor }
                    MaterialIcon { anchors.centerIn: parent; visible: thumb.status === Image.Error; name: "error_outline"; size: 20; color: "#EF4444" }
                }
                Column {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: "contextImageName_" + card.index
                        width: parent.width
                        text: card.modelData.name
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        font.bold: true
                        color: AppThemeService.textPrimary
                    }
                    Text {
                        width: parent.width
                        text: card.modelData.description
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: AppThemeService.textSecondary
                    }
                }
                Column {
                    spacing: 2
                    ZqHoverable {
                        accessibleName: "Edit image " + (card.index + 1)
                        objectName: "contextImageEdit_" + card.index
                        width: 30; height: 30; radius: 15
                        clickable: !imagesState.busy
                        action: () => imagesState.editImage(card.index)
                        MaterialIcon { anchors.centerIn: parent; name: "edit_outlined"; size: 18; color: AppThemeService.textSecondary }
                    }
                    ZqHoverable {
                        accessibleName: "Delete image " + (card.index + 1)
                        objectName: "contextImageDelete_" + card.index
                        width: 30; height: 30; radius: 15
                        clickable: !imagesState.busy
                        action: () => imagesState.deleteImage(card.index)
                        MaterialIcon { anchors.centerIn: parent; name: "delete_outline"; size: 18; color: "#EF4444" }
                    }
                }
            }
        }
    }

    ZqHoverable {
        accessibleName: imagesState.adding ? "Adding..." : "Add Context Image"
        objectName: "contextImageAdd"
        width: panel.width
        height: 48
        radius: 12
        clickable: !imagesState.adding && !imagesState.busy && !panel.disabled
        action: () => imagesState.addImage()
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
                MaterialIcon { anchors.centerIn: parent; visible: !imagesState.adding; name: "add_photo_alternate"; size: 20; color: AppThemeService.accentColor }
                ZqSpinner { anchors.fill: parent; visible: imagesState.adding; color: AppThemeService.accentColor }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: imagesState.adding ? "Adding..." : "Add Context Image"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppThemeService.accentColor
            }
        }
    }
}
