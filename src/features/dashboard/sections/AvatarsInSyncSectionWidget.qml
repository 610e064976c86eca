import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects as GE
import Quarnhold

// "Nearby Avatars": other people's avatars recommended for the current one; a tap opens the
// avatar's drawer, from which the person chats with it or opens its profile.
Item {
    id: section
    objectName: "avatarsInSyncSection"
    implicitHeight: 200

    AvatarsInSyncSectionState { id: nearby }

    DashboardStates {
        anchors.fill: parent
        visible: nearby.avatars.length === 0
        loading: nearby.loading
        icon: "people"
        message: "No avatars available"
    }

    ListView {
        objectName: "avatarsInSyncStrip"
        anchors.fill: parent
        visible: nearby.avatars.length > 0
        orientation: ListView.Horizontal
        spacing: 12
        leftMargin: 16
        rightMargin: 16
        clip: true
        model: nearby.avatars
        delegate: GlassCard {
            id: card
            required property var modelData
            required property int index
            objectName: "avatarInSyncCard_" + index
            width: 140
            height: 196
            radius: 12
            padding: 8
            Column {
                width: parent.width
                spacing: 6
                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 100
                    height: 100
                    AvatarPicture { anchors.fill: parent; url: card.modelData.imageUrl; decodeWidth: 320 }
                    Rectangle {
                        objectName: "matchBadge"
                        visible: card.modelData.matchScore !== undefined && card.modelData.matchScore !== null
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        width: badgeText.implicitWidth + 10
                        height: 20
                        radius: 10
                        color: AppThemeService.accentColor
                        Text { id: badgeText; anchors.centerIn: parent; text: card.modelData.matchScore + "%"; font.pixelSize: 11; font.bold: true; color: "white" }
                    }
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 3
                    Text {
                        width: Math.min(implicitWidth, card.width - 36)
                        text: card.modelData.name
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        font.bold: true
                        color: AppThemeService.textPrimary
                    }
                    VerifiedMarkFor {
                        anchors.verticalCenter: parent.verticalCenter
                        userId: card.modelData.userId
                        verified: card.modelData.verified === null ? undefined : card.modelData.verified
                    }
                }
                Text {
                    visible: text !== ""
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: card.modelData.description
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    maximumLineCount: 2
                    font.pixelSize: 11
                    color: AppThemeService.textSecondary
                }
            }
            ZqPressArea { name: card.modelData.name; anchors.fill: parent; onClicked: drawer.openFor(card.index, card.modelData) }
        }
    }

    // The avatar's drawer over the lower part of the window.
    Popup {
        id: drawer
        PopupNode { popup: drawer; name: "Avatars" }
        objectName: "avatarDrawer"
        focus: true
        property int index: -1
        property var avatar: ({})
        function openFor(i, row) { index = i; avatar = row; open() }
        parent: section.Window.window ? section.Window.window.contentItem : section
        modal: true
        dim: false
        width: parent ? parent.width : 400
        height: parent ? parent.height * 0.9 : 600
        y: parent ? parent.height - height : 0
        padding: 0
        background: Rectangle { radius: 24; color: AppThemeService.sheetBackground }
        contentItem: Item {
            Column {
                anchors.top: parent.top
                anchors.topMargin: 10
                width: parent.width
                spacing: 16
                Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 44; height: 5; radius: 3; color: AppThemeService.textHint }
                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 208
                    height: 208
                    Rectangle { anchors.fill: parent; radius: width / 2; color: "transparent"; border.width: 4; border.color: AppThemeService.accentColor }
                    AvatarPicture { anchors.fill: parent; anchors.margins: 4; url: drawer.avatar.imageUrl || ""; decodeWidth: 640 }
                    ZqPressArea {
                        name: "Open " + (drawer.avatar.name || "the avatar")
                        objectName: "avatarDrawerPicture"
                        anchors.fill: parent
                        onClicked: {
                            drawer.close()
                            nearby.openProfile(drawer.avatar.avatarId || "", drawer.avatar.userId || "")
                        }
                    }
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 6
                    Text { text: drawer.avatar.name || ""; font.pixelSize: 22; font.bold: true; color: AppThemeService.textPrimary }
                    VerifiedMarkFor { anchors.verticalCenter: parent.verticalCenter; userId: drawer.avatar.userId || ""; size: 2; interactive: true }
                }
                Rectangle {
                    visible: (drawer.avatar.description || "") !== ""
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: parent.width - 48
                    height: descriptionText.implicitHeight + 24
                    radius: 16
                    color: AppThemeService.cardColor
                    Text {
                        id: descriptionText
                        anchors.centerIn: parent
                        width: parent.width - 24
                        text: drawer.avatar.description || ""
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: AppThemeService.textPrimary
                    }
                }
                Rectangle {
                    objectName: "avatarDrawerStartChat"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: parent.width - 48
                    height: 48
                    radius: 24
                    color: AppThemeService.accentColor
                    Text { anchors.centerIn: parent; text: "Start Chat"; font.pixelSize: 16; font.bold: true; color: "white" }
                    ZqPressArea {
                        name: "Start Chat"
                        anchors.fill: parent
                        onClicked: {
                            drawer.close()
                            nearby.startChat(drawer.index)
                        }
                    }
                }
            }
            Rectangle {
                objectName: "avatarDrawerClose"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 14
                width: 34
                height: 34
                radius: 17
                color: AppThemeService.cardColor
                MaterialIcon { anchors.centerIn: parent; name: "close"; size: 20; color: AppThemeService.textPrimary }
                ZqPressArea { name: "Close"; anchors.fill: parent; onClicked: drawer.close() }
            }
        }
    }

    // A round picture, or a person on dark grey when there is none or it fails.
    component AvatarPicture: Rectangle {
        id: picture
        property string url: ""
        property int decodeWidth: 320
        radius: width / 2
        color: "#424242"
        MaterialIcon { anchors.centerIn: parent; name: "person"; size: picture.width * 0.45; color: "#9e9e9e"; visible: image.status !== Image.Ready }
        Image {
            id: image
            anchors.fill: parent
            source: picture.url
            visible: status === Image.Ready
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            sourceSize.width: picture.decodeWidth
            opacity: status === Image.Ready ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 180 } }
            layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
            layer.effect: GE.OpacityMask {
                maskSource: Rectangle { width: picture.width; height: picture.height; radius: picture.width / 2 }
            }
        }
    }
}
