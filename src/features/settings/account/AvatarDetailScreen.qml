import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Quarnhold

// The editor of one avatar: picture, cover, display name, description, creative brief, the
// profile panels (inspiration, voice, context images, connections, automation), ads, Save and
// "Delete Avatar".
Item {
    id: page
    objectName: "avatarDetailScreen"
    required property AvatarDetailController controller

    Component.onDestruction: controller.dispose()

    Rectangle { anchors.fill: parent; color: AppThemeService.scaffoldBackground }
    // A tap on free space takes the focus away: not a control.
    MouseArea { Accessible.ignored: true; anchors.fill: parent; onClicked: page.forceActiveFocus() }

    Item {
        id: header
        width: parent.width
        height: 64
        ZqHoverable {
            accessibleName: "Back"
            objectName: "avatarDetailBack"
            // The page opens with the keyboard here (the page host gives it to what has focus).
            focus: true
            x: Math.max(12, (parent.width - 720) / 2)
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 20
            action: () => page.controller.back()
            MaterialIcon { anchors.centerIn: parent; name: "chevron_left_rounded"; size: 28; color: AppThemeService.textPrimary }
        }
        Text {
            objectName: "avatarDetailTitle"
            anchors.centerIn: parent
            width: parent.width - 260
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: page.controller.title
            Accessible.role: Accessible.Heading
            Accessible.name: text
            font.family: ZqDtText.title.family
            font.pixelSize: 18
            font.weight: Font.Bold
            color: AppThemeService.textPrimary
        }
        ZqHoverable {
            accessibleName: "Save"
            objectName: "avatarDetailSave"
            anchors.right: parent.right
            anchors.rightMargin: Math.max(12, (parent.width - 720) / 2)
            anchors.verticalCenter: parent.verticalCenter
            width: 84
            height: 36
            radius: 18
            clickable: !page.controller.saving
            action: () => page.controller.save()
            Rectangle {
                anchors.fill: parent
                radius: 18
                visible: !page.controller.saving
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#8B5CF6" }
                    GradientStop { position: 1; color: "#3B82F6" }
                }
                Text {
                    anchors.centerIn: parent
                    text: "Save"
                    font.family: ZqDtText.body.family
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: "white"
                }
            }
            ZqSpinner { anchors.centerIn: parent; visible: page.controller.saving; width: 20; height: 20; color: AppThemeService.accentColor }
        }
    }

    Flickable {
        objectName: "avatarDetailScroll"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 40, 680)
        contentHeight: body.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: body
            width: parent.width
            spacing: 12

            Item {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                width: 120
                height: 120
                Rectangle {
                    objectName: "avatarDetailPicture"
                    anchors.fill: parent
                    radius: 60
                    color: page.controller.generating ? Qt.rgba(0.55, 0.36, 0.96, 0.15) : AppThemeService.cardColor
                    border.width: 2
                    border.color: page.controller.generating ? "#8B5CF6" : AppThemeService.dividerColor
                    Column {
                        objectName: "avatarDetailGenerating"
                        anchors.centerIn: parent
                        visible: page.controller.generating
                        spacing: 4
                        BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; width: 36; height: 36; running: parent.visible; palette.dark: "#8B5CF6" }
                        Text { text: "Generating..."; font.pixelSize: 11; color: AppThemeService.textSecondary }
                    }
                    MaterialIcon {
                        anchors.centerIn: parent
                        visible: !page.controller.generating && picture.status !== Image.Ready
                        name: "person_rounded"
                        size: 56
                        color: AppThemeService.textSecondary
                    }
                    Image {
                        id: picture
                        anchors.fill: parent
                        anchors.margins: 3
                        source: page.controller.shownPicture
                        visible: !page.controller.generating && source !== "" && status === Image.Ready
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        sourceSize: Qt.size(240, 240)
                        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                        layer.effect: OpacityMask { maskSource: Rectangle { width: picture.width; height: picture.height; radius: width / 2 } }
                    }
                    ZqPressArea {
                        name: "Change the picture"
                        enabled: !page.controller.generating
                        anchors.fill: parent
                        onClicked: if (!page.controller.generating) page.controller.pickImage()
                    }
                }
                ZqHoverable {
                    accessibleName: "Remove the picture"
                    objectName: "avatarDetailRemovePicture"
                    visible: page.controller.hasPicture && !page.controller.generating
                    // Beside the picture, not on it: one button never lies on another.
                    anchors.left: parent.right
                    anchors.leftMargin: 4
                    anchors.top: parent.top
                    width: 28
                    height: 28
                    radius: 14
                    action: () => page.controller.removePicture()
                    Rectangle { anchors.fill: parent; radius: 14; color: "#EF4444" }
                    MaterialIcon { anchors.centerIn: parent; name: "close_rounded"; size: 16; color: "white" }
                }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: page.controller.generating ? "AI is creating your image..." : "Click to upload image"
                font.family: ZqDtText.body.family
                font.pixelSize: 13
                color: AppThemeService.textSecondary
            }
            ZqHoverable {
                accessibleName: page.controller.generating ? "Generating..." : (page.controller.hasPicture ? "Regenerate with AI" : "Generate AI Image")
                objectName: "avatarDetailGenerate"
                implicitWidth: 1
                Layout.fillWidth: true
                height: 44
                radius: 12
                clickable: !page.controller.generating
                action: () => page.controller.generate()
                Rectangle { anchors.fill: parent; radius: 12; color: "transparent"; border.color: "#8B5CF6" }
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    MaterialIcon { anchors.verticalCenter: parent.verticalCenter; name: "auto_awesome"; size: 18; color: "#8B5CF6" }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.controller.generating ? "Generating..." : (page.controller.hasPicture ? "Regenerate with AI" : "Generate AI Image")
                        font.pixelSize: 14; font.weight: Font.DemiBold; color: "#8B5CF6"
                    }
                }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                visible: page.controller.hasPicture
                text: "AI will use current image as reference"
                font.italic: true
                font.pixelSize: 12
                color: AppThemeService.textHint
            }

            Text { text: "Cover Image"; font.pixelSize: 13; font.weight: Font.DemiBold; font.letterSpacing: 0.5; color: AppThemeService.textSecondary }
            Text { text: "Banner image displayed at the top of your profile."; font.pixelSize: 12; color: AppThemeService.textHint }
            Rectangle {
                id: coverBox
                objectName: "avatarDetailCover"
                Layout.fillWidth: true
                height: 120
                radius: 12
                clip: true
                color: AppThemeService.cardColor
                border.color: AppThemeService.dividerColor
                Image {
                    id: cover
                    // The stored framing; read again whenever it changes.
                    readonly property rect framed: {
                        page.controller.coverFraming
                        return implicitWidth > 0 && implicitHeight > 0
                            ? page.controller.coverFrame(implicitWidth, implicitHeight, coverBox.width, coverBox.height)
                            : Qt.rect(0, 0, coverBox.width, coverBox.height)
                    }
                    x: framed.x
                    y: framed.y
                    width: framed.width
                    height: framed.height
                    source: page.controller.shownCover
                    visible: source !== "" && status === Image.Ready
                    asynchronous: true
                }
                ZqSpinner {
                    anchors.centerIn: parent
                    visible: cover.status === Image.Loading
                    width: 20
                    height: 20
                    color: AppThemeService.accentColor
                }
                Column {
                    anchors.centerIn: parent
                    visible: cover.status !== Image.Ready && cover.status !== Image.Loading
                    spacing: 6
                    MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "panorama_rounded"; size: 32; color: AppThemeService.textSecondary }
                    Text {
                        objectName: "avatarDetailCoverHint"
                        text: cover.status === Image.Error ? "The cover could not load. Tap to choose another" : "Tap to add cover image"
                        font.pixelSize: 13
                        color: AppThemeService.textSecondary
                    }
                }
                ZqPressArea {
                    name: "Change the cover picture"
                    anchors.fill: parent
                    enabled: !page.controller.saving
                    onClicked: page.controller.pickCoverImage()
                    // Inside the area: what lies outside it is clipped.
                    ZqFocusRing { x: 3; y: 3; width: parent.width - 6; height: parent.height - 6; targetRadius: Math.max(0, (parent.parent.radius || 9) - 6) }
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 8
                    width: 30
                    height: 30
                    radius: 15
                    color: Qt.rgba(0, 0, 0, 0.6)
                    MaterialIcon { anchors.centerIn: parent; name: "photo_camera_rounded"; size: 16; color: "white" }
                }
                ZqHoverable {
                    accessibleName: "Remove the cover"
                    objectName: "avatarDetailRemoveCover"
                    visible: page.controller.hasCover
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 8
                    width: 28
                    height: 28
                    radius: 14
                    action: () => page.controller.removeCover()
                    Rectangle { anchors.fill: parent; radius: 14; color: "#EF4444" }
                    MaterialIcon { anchors.centerIn: parent; name: "close_rounded"; size: 16; color: "white" }
                }
            }

            Text { text: "Display name"; font.pixelSize: 13; font.weight: Font.DemiBold; font.letterSpacing: 0.5; color: AppThemeService.textSecondary }
            AppTextField {
                objectName: "avatarDetailName"
                Layout.fillWidth: true
                enabled: !page.controller.saving
                maximumLength: 60
                text: page.controller.displayName
                onTextEdited: page.controller.displayName = text
            }
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: "Your profile address stays the same."
                    font.pixelSize: 12
                    color: AppThemeService.textHint
                }
                Text { text: page.controller.displayName.length + "/60"; font.pixelSize: 12; color: AppThemeService.textHint }
            }

            Text { text: "Description (optional)"; font.pixelSize: 13; font.weight: Font.DemiBold; font.letterSpacing: 0.5; color: AppThemeService.textSecondary }
            AppTextArea {
                objectName: "avatarDetailDescription"
                Layout.fillWidth: true
                Layout.preferredHeight: 104
                placeholderText: "Describe your avatar's personality..."
                text: page.controller.description
                onTextChanged: if (text !== page.controller.description) page.controller.description = text
            }

            Rectangle {
                objectName: "avatarDetailPrivateRow"
                visible: page.controller.privateProfileSupported
                Layout.fillWidth: true
                implicitHeight: privateText.implicitHeight + 28
                radius: 12
                color: AppThemeService.cardColor
                border.color: AppThemeService.dividerColor
                Column {
                    id: privateText
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 100
                    spacing: 2
                    Text { text: "Private profile"; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
                    Text { width: parent.width; wrapMode: Text.Wrap; text: "Only you can see this avatar's profile and posts."; font.pixelSize: 12; color: AppThemeService.textSecondary }
                }
                ZqSwitch {
                    accessibleName: "Private profile"
                    objectName: "avatarDetailPrivateSwitch"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    checked: page.controller.privateProfile
                    interactive: !page.controller.privacySaving && !page.controller.saving
                    onToggled: on => page.controller.setPrivateProfile(on)
                }
            }

            Text { text: "Creative Brief — the story bible"; font.pixelSize: 13; font.weight: Font.DemiBold; font.letterSpacing: 0.5; color: AppThemeService.textSecondary }
            Text {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Who this avatar is and the world its stories happen in. Every agent reads it; it is not shown on the public profile. Tip: ask any agent to \"build this avatar's world with me\" and it will interview you, one section at a time."
                font.pixelSize: 12
                color: AppThemeService.textHint
            }
            AppTextArea {
                objectName: "avatarDetailBrief"
                Layout.fillWidth: true
                Layout.preferredHeight: 180
                frameColor: activeFocus ? AppThemeService.accentColor : Qt.rgba(0.55, 0.36, 0.96, 0.3)
                placeholderText: "SPINE: the one sentence everything hangs from\nCHARACTERS: the lead's want, need and flaw; who else recurs\nWORLD RULES: 3-5 rules that create conflict\nSTORY ENGINES: repeatable situations for endless episodes\nSTYLE: the look, and the writing voice\nSOURCES: journal off / when it fits / main; topics to follow\nARC: the season's question\nNEVER: what this avatar never does or says"
                text: page.controller.creativeBrief
                onTextChanged: if (text !== page.controller.creativeBrief) page.controller.creativeBrief = text
            }
            Text {
                Layout.alignment: Qt.AlignRight
                text: page.controller.creativeBrief.length + "/7000"
                font.pixelSize: 12
                color: AppThemeService.textHint
            }

            InspirationProfilesWidget {
                Layout.fillWidth: true
                Layout.topMargin: 12
                avatarId: page.controller.avatarId
                profiles: page.controller.inspirationProfiles
                disabled: page.controller.saving
                onChanged: page.controller.listChanged()
            }

            VoiceSampleRecorderWidget {
                Layout.fillWidth: true
                Layout.topMargin: 12
                panel: page.controller.voicePanel
            }

            ContextImagesWidget {
                Layout.fillWidth: true
                Layout.topMargin: 12
                avatarId: page.controller.avatarId
                images: page.controller.contextImageMaps
                disabled: page.controller.saving
                onChanged: page.controller.listChanged()
            }

            SocialConnectionsWidget {
                Layout.fillWidth: true
                Layout.topMargin: 12
                avatarName: page.controller.recordName
                avatarId: page.controller.avatarId
                socialHandles: page.controller.socialHandles
            }

            Text {
                Layout.topMargin: 12
                text: "Automated Content Creation"
                font.pixelSize: 13
                font.weight: Font.DemiBold
                font.letterSpacing: 0.5
                color: AppThemeService.textSecondary
            }
            AutomationPolicyWidget {
                id: automation
                Layout.fillWidth: true
                automationEnabled: page.controller.automationEnabled
                avatarId: page.controller.avatarId
                avatarName: page.controller.recordName !== "" ? page.controller.recordName : "this avatar"
                isToggling: page.controller.automationToggling
                onEnableRequested: page.controller.toggleAutomation(true)
                onDisableRequested: page.controller.toggleAutomation(false)
            }

            ZqHoverable {
                accessibleName: "Ads"
                objectName: "avatarDetailAds"
                implicitWidth: 1
                Layout.fillWidth: true
                Layout.topMargin: 12
                height: adsText.implicitHeight + 28
                radius: 12
                action: () => page.controller.openAdsPage()
                Rectangle { anchors.fill: parent; radius: 12; color: AppThemeService.cardColor; border.color: AppThemeService.dividerColor }
                Column {
                    id: adsText
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 64
                    spacing: 2
                    Text { text: "Ads"; font.pixelSize: 15; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
                    Text { width: parent.width; wrapMode: Text.Wrap; text: page.controller.adsLine; font.pixelSize: 12; color: AppThemeService.textSecondary }
                }
                MaterialIcon {
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron_right_rounded"
                    size: 22
                    color: AppThemeService.textSecondary
                }
            }

            ZqHoverable {
                accessibleName: "Delete Avatar"
                objectName: "avatarDetailDelete"
                implicitWidth: 1
                Layout.fillWidth: true
                Layout.topMargin: 12
                height: 48
                radius: 12
                clickable: !page.controller.saving
                action: () => page.controller.deleteAvatar()
                Rectangle { anchors.fill: parent; radius: 12; color: "transparent"; border.color: Qt.rgba(0.94, 0.27, 0.27, 0.3) }
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    MaterialIcon { anchors.verticalCenter: parent.verticalCenter; name: "delete_outline_rounded"; size: 20; color: "#EF4444" }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: "Delete Avatar"; font.pixelSize: 15; font.weight: Font.DemiBold; color: "#EF4444" }
                }
            }
        }
    }
}
