import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Quarnhold

// "My Avatars": the owned avatars with the current one marked; a tap makes another current,
// the pencil opens its detail page, the plus button creates a new one.
Item {
    id: page
    objectName: "avatarsView"
    // Opened over the workspace, the page names itself in the title bar.
    readonly property string breadcrumb: "Avatars"
    readonly property bool dark: !AppThemeService.isLightMode
    readonly property color markBlue: "#3B82F6"

    AvatarsViewController {
        id: controller
        objectName: "avatarsViewController"
        Component.onCompleted: load()
        Component.onDestruction: dispose()
    }

    Rectangle { anchors.fill: parent; color: AppThemeService.scaffoldBackground }
    // The dark page darkens towards the bottom (the app ships no splash picture to lay under it).
    Rectangle {
        anchors.fill: parent
        visible: page.dark
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.35) }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.75) }
        }
    }

    Item {
        id: column
        anchors.fill: parent
        anchors.leftMargin: Math.max(20, (parent.width - 720) / 2)
        anchors.rightMargin: anchors.leftMargin

        // Header: back, title and subtitle, plus; placeholder blocks while loading.
        Item {
            id: header
            width: parent.width
            height: 92
            // Back is there from the start, also while the list loads: the page opens with the
            // keyboard on it (the page host gives the keyboard to what is marked with focus).
            ZqHoverable {
                accessibleName: "Back"
                objectName: "avatarsBack"
                focus: true
                y: 24
                width: 40
                height: 40
                radius: 20
                action: () => Navigation.back()
                MaterialIcon { anchors.centerIn: parent; name: "arrow_back_ios_new_rounded"; size: 20; color: AppThemeService.textPrimary }
            }
            Column {
                x: 52
                y: 22
                spacing: 4
                visible: !controller.loading
                Text {
                    objectName: "avatarsTitle"
                    text: "My Avatars"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    color: AppThemeService.textPrimary
                    font.family: ZqDtText.title.family
                    font.pixelSize: 24
                    font.weight: Font.Bold
                }
                Text {
                    text: "Create and select your personas"
                    color: AppThemeService.textSecondary
                    font.family: ZqDtText.body.family
                    font.pixelSize: 14
                }
            }
            ZqHoverable {
                accessibleName: "Create an avatar"
                objectName: "avatarsCreate"
                visible: !controller.loading
                anchors.right: parent.right
                y: 24
                width: 44
                height: 44
                radius: 22
                action: () => controller.showCreateAvatarDialog()
                Rectangle {
                    anchors.fill: parent
                    radius: 22
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#8B5CF6" }
                        GradientStop { position: 1; color: "#3B82F6" }
                    }
                }
                MaterialIcon { anchors.centerIn: parent; name: "add_rounded"; size: 24; color: "white" }
            }
            // Loading: a bar for the title, a shorter one for the subtitle, a circle for plus.
            Column {
                visible: controller.loading
                y: 26
                spacing: 10
                Rectangle { width: 160; height: 22; radius: 6; color: AppThemeService.cardColor }
                Rectangle { width: 110; height: 12; radius: 6; color: AppThemeService.dividerColor }
            }
            Rectangle {
                visible: controller.loading
                anchors.right: parent.right
                y: 24
                width: 44
                height: 44
                radius: 22
                color: AppThemeService.cardColor
            }
        }

        // Loading: four still placeholder tiles.
        Column {
            objectName: "avatarsLoading"
            visible: controller.loading
            anchors.top: header.bottom
            width: parent.width
            spacing: 12
            Repeater {
                model: 4
                Rectangle {
                    required property int index
                    width: column.width
                    height: 84
                    radius: 16
                    color: AppThemeService.cardColor
                    border.color: AppThemeService.dividerColor
                    Rectangle { x: 16; anchors.verticalCenter: parent.verticalCenter; width: 56; height: 56; radius: 28; color: AppThemeService.dividerColor }
                    Column {
                        x: 88
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        Rectangle { width: 140; height: 14; radius: 7; color: AppThemeService.dividerColor }
                        Row {
                            spacing: 6
                            Rectangle { width: 48; height: 16; radius: 8; color: AppThemeService.dividerColor }
                            Rectangle { width: 36; height: 16; radius: 8; color: AppThemeService.dividerColor }
                        }
                    }
                    Rectangle { anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter; width: 36; height: 36; radius: 8; color: AppThemeService.dividerColor }
                }
            }
        }

        // Empty.
        Column {
            objectName: "avatarsEmpty"
            visible: !controller.loading && controller.avatars.count === 0
            anchors.centerIn: parent
            width: Math.min(parent.width, 360)
            spacing: 12
            MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "person_outline_rounded"; size: 72; color: AppThemeService.textSecondary }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "No avatars created yet"
                color: AppThemeService.textPrimary
                font.family: ZqDtText.title.family
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: "Create your first avatar by tapping the + button"
                color: AppThemeService.textSecondary
                font.family: ZqDtText.body.family
                font.pixelSize: 14
            }
            ZqButton {
                objectName: "avatarsEmptyCreate"
                anchors.horizontalCenter: parent.horizontalCenter
                label: "Create Avatar"
                icon: "add_rounded"
                action: () => controller.showCreateAvatarDialog()
            }
        }

        ListView {
            id: list
            objectName: "avatarsList"
            visible: !controller.loading && controller.avatars.count > 0
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            spacing: 12
            bottomMargin: 24
            model: controller.avatars
            delegate: Rectangle {
                id: tile
                required property int index
                required property string avatarId
                required property string name
                required property string imageUrl
                required property bool current
                objectName: "avatarTile_" + index
                width: list.width
                height: 84
                radius: 16
                color: current ? Qt.rgba(0.23, 0.51, 0.96, page.dark ? 0.18 : 0.10) : AppThemeService.cardColor
                border.width: current ? 1.5 : 1
                border.color: current ? page.markBlue : AppThemeService.dividerColor
                Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.OutCubic } }
                Behavior on border.color { ColorAnimation { duration: 200; easing.type: Easing.OutCubic } }

                // One avatar is the current one: a choice among them. It stops short of the
                // edit button, which would otherwise lie inside it for a screen reader's pointer.
                ZqPressArea {
                    name: tile.name
                    role: Accessible.RadioButton
                    checkable: true
                    checked: tile.current
                    height: parent.height
                    width: edit.x - 8
                    onClicked: controller.selectAvatar(tile.index)
                }

                // The ring: blue to purple on the current avatar, grey otherwise.
                Rectangle {
                    id: ring
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 60
                    height: 60
                    radius: 30
                    gradient: Gradient {
                        GradientStop {
                            position: 0
                            color: tile.current ? page.markBlue : AppThemeService.dividerColor
                            Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.OutCubic } }
                        }
                        GradientStop {
                            position: 1
                            color: tile.current ? "#8B5CF6" : AppThemeService.dividerColor
                            Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.OutCubic } }
                        }
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 54
                        height: 54
                        radius: 27
                        color: AppThemeService.cardColor
                        MaterialIcon {
                            anchors.centerIn: parent
                            visible: picture.status !== Image.Ready
                            name: picture.status === Image.Error || tile.imageUrl === "" ? "person_outline_rounded" : "person_rounded"
                            size: 28
                            color: AppThemeService.textSecondary
                        }
                        Image {
                            id: picture
                            objectName: "avatarTilePicture_" + tile.index
                            anchors.fill: parent
                            source: tile.imageUrl
                            visible: status === Image.Ready
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                            sourceSize: Qt.size(108, 108)
                            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                            layer.effect: OpacityMask {
                                maskSource: Rectangle { width: picture.width; height: picture.height; radius: width / 2 }
                            }
                        }
                    }
                    Rectangle {
                        objectName: "avatarTileCheck_" + tile.index
                        visible: tile.current
                        // The badge grows in with the mark; it leaves at once.
                        scale: tile.current ? 1 : 0.4
                        Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        width: 20
                        height: 20
                        radius: 10
                        color: "#22C55E"
                        border.width: 2
                        border.color: AppThemeService.cardColor
                        MaterialIcon { anchors.centerIn: parent; name: "check_rounded"; size: 12; color: "white" }
                    }
                }
                Text {
                    objectName: "avatarTileName_" + tile.index
                    anchors.left: ring.right
                    anchors.leftMargin: 14
                    anchors.right: edit.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: tile.name
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: AppThemeService.textPrimary
                    font.family: ZqDtText.body.family
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                ZqHoverable {
                    id: edit
                    accessibleName: "Edit " + tile.name
                    objectName: "avatarTileEdit_" + tile.index
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 40
                    radius: 10
                    action: () => controller.openAvatarDetail(tile.index)
                    Rectangle { anchors.fill: parent; radius: 10; color: Qt.rgba(0.96, 0.62, 0.04, 0.14) }
                    MaterialIcon { anchors.centerIn: parent; name: "edit_rounded"; size: 20; color: "#F59E0B" }
                }
            }
        }
    }
}
