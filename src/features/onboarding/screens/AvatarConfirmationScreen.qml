import QtQuick
import Qt5Compat.GraphicalEffects
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// The last step: waits for the avatar, shows it, or offers Try Again and Start Over.
Rectangle {
    id: screen
    objectName: "avatarConfirmationScreen"
    gradient: Gradient {
        GradientStop { position: 0; color: Qt.tint(AppThemeService.scaffoldBackground, Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.12)) }
        GradientStop { position: 1; color: AppThemeService.scaffoldBackground }
    }

    AvatarConfirmationController {
        id: state
        Component.onCompleted: open()
        Component.onDestruction: close()
        onPollRestarted: poll.restart()
    }
    Timer { id: poll; interval: 4000; repeat: true; running: state.polling; onTriggered: state.pollTick() }
    Timer { interval: 3000; repeat: true; running: state.animating; onTriggered: state.lineTick() }
    Timer { interval: 45000; repeat: true; running: state.watchdogInstalled; onTriggered: state.watchdogTick() }

    ColumnLayout {
        objectName: "confirmationMain"
        visible: state.screenState !== "failed"
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 520)
        spacing: 18

        Text {
            objectName: "statusBadge"
            Layout.alignment: Qt.AlignHCenter
            text: (state.screenState === "ready" ? "✔ " : "✨ ") + state.badgeText
            color: AppThemeService.textPrimary
            font.pixelSize: 15
        }
        Item {
            Layout.alignment: Qt.AlignHCenter
            width: 220; height: 220
            Rectangle {
                id: glow
                anchors.centerIn: parent
                width: 220; height: 220; radius: 110
                color: "#8B5CF6"
                opacity: state.screenState === "ready" ? 0.25 : 0.4
                SequentialAnimation on scale {
                    running: state.animating
                    loops: Animation.Infinite
                    NumberAnimation { from: 0.8; to: 1.0; duration: 1500; easing.type: Easing.InOutQuad }
                    NumberAnimation { from: 1.0; to: 0.8; duration: 1500; easing.type: Easing.InOutQuad }
                }
            }
            Rectangle {
                anchors.centerIn: parent
                width: 180; height: 180; radius: 90
                color: AppThemeService.cardColor
                border.color: "#8B5CF6"
                border.width: 3
                Image {
                    id: portrait
                    objectName: "avatarPortrait"
                    // Inside the ring, cut to its circle.
                    anchors.fill: parent
                    anchors.margins: parent.border.width
                    visible: state.imageUrl.length > 0 && status !== Image.Error
                    source: state.imageUrl
                    fillMode: Image.PreserveAspectCrop
                    layer.enabled: visible && GraphicsInfo.api !== GraphicsInfo.Software
                    layer.effect: OpacityMask {
                        maskSource: Rectangle { width: portrait.width; height: portrait.height; radius: width / 2 }
                    }
                }
                Column {
                    anchors.centerIn: parent
                    visible: state.screenState !== "ready"
                    spacing: 6
                    BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
                    Text { text: "Generating..."; color: AppThemeService.textPrimary }
                }
                // Ready: a spinner while the picture loads, the person icon when there is none or it fails.
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: state.screenState === "ready" && portrait.visible && portrait.status === Image.Loading
                    running: visible
                }
                MaterialIcon {
                    objectName: "avatarPortraitPlaceholder"
                    anchors.centerIn: parent
                    visible: state.screenState === "ready" && (state.imageUrl.length === 0 || portrait.status === Image.Error)
                    name: "person"
                    size: 88
                    color: AppThemeService.textSecondary
                }
            }
        }
        Text {
            objectName: "confirmationTitle"
            Accessible.role: Accessible.Heading
            Accessible.name: text
            Layout.alignment: Qt.AlignHCenter
            text: state.title
            color: AppThemeService.textPrimary
            font.pixelSize: 28
            font.bold: true
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: AppThemeService.textSecondary
            text: state.screenState === "creating"
                  ? "Crafting Your Identity\nDrawing a portrait from what you told us…\nThis may take a moment."
                  : state.description
        }
        AppButton {
            id: enter
            objectName: "enterButton"
            Layout.fillWidth: true
            implicitHeight: 54
            enabled: state.canContinue
            opacity: enabled ? 1 : 0.45
            label: "Enter Quarnhold" + (enabled ? "  →" : "")
            Accessible.name: "Enter Quarnhold"
            onTapped: state.continueToApp()
            // The way on takes the keyboard as soon as it can be taken: Return enters.
            onEnabledChanged: if (enabled) forceActiveFocus(Qt.OtherFocusReason)
            Component.onCompleted: if (enabled) forceActiveFocus(Qt.OtherFocusReason)
        }
    }

    ColumnLayout {
        objectName: "confirmationFailure"
        visible: state.screenState === "failed"
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 460)
        spacing: 14
        MaterialIcon { Layout.alignment: Qt.AlignHCenter; name: "cloud_off"; size: 56; color: AppThemeService.textPrimary }
        Text { Layout.alignment: Qt.AlignHCenter; text: "Connection Issue"; color: AppThemeService.textPrimary; font.pixelSize: 24; font.bold: true }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: AppThemeService.textSecondary
            text: "Could not create your avatar right now. No worries - you can try again later from your profile settings."
        }
        AppButton { objectName: "tryAgainButton"; Layout.fillWidth: true; label: "Try Again"; onTapped: state.tryAgain() }
        AppButton {
            objectName: "drawnPortraitButton"
            Layout.fillWidth: true
            label: "Use a drawn portrait"
            onTapped: state.useDrawnPortrait()
        }
        Text {
            objectName: "startOverButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Start Over"
            color: AppThemeService.textPrimary
            font.underline: true
            ZqPressArea { anchors.fill: parent; anchors.margins: -4; name: parent.text; ringRadius: 4; onClicked: state.startOver() }
        }
    }
}
