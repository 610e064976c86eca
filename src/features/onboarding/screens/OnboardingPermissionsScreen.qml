import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// Why the companion wants the person's location and notifications; Allow or Not now, then the
// journal. No back control: the system's back action is refused too.
Rectangle {
    id: screen
    objectName: "onboardingPermissionsScreen"
    color: AppThemeService.scaffoldBackground
    gradient: Gradient {
        GradientStop { position: 0; color: Qt.tint(AppThemeService.scaffoldBackground, Qt.rgba(AppThemeService.accentColor.r, AppThemeService.accentColor.g, AppThemeService.accentColor.b, 0.12)) }
        GradientStop { position: 1; color: AppThemeService.scaffoldBackground }
    }

    OnboardingPermissions { id: permissions }

    component PermissionRow: Rectangle {
        id: row
        property string icon
        property string title
        property string body
        property string note: ""
        Layout.fillWidth: true
        implicitHeight: rowContent.implicitHeight + 32
        radius: 16
        color: AppThemeService.cardColor
        border.color: AppThemeService.cardBorderColor
        RowLayout {
            id: rowContent
            x: 16; y: 16
            width: row.width - 32
            spacing: 12
            MaterialIcon { Layout.alignment: Qt.AlignTop; name: row.icon; size: 24; color: AppThemeService.accentColor }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text { text: row.title; color: AppThemeService.textPrimary; font.pixelSize: 16; font.bold: true }
                Text { Layout.fillWidth: true; text: row.body; color: AppThemeService.textSecondary; font.pixelSize: 14; wrapMode: Text.WordWrap }
                Text {
                    Layout.fillWidth: true
                    visible: row.note !== ""
                    text: row.note
                    color: AppThemeService.textHint
                    font.pixelSize: 12
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
    Component.onCompleted: permissions.markShown()
    Keys.onBackPressed: event => event.accepted = true

    ScrollView {
        anchors.top: parent.top
        anchors.bottom: buttons.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 48, 520)
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: parent.width
            spacing: 16
            Item { Layout.preferredHeight: 32 }
            Rectangle {
                objectName: "permissionsBadge"
                Layout.alignment: Qt.AlignHCenter
                width: 56; height: 56; radius: 28
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: AppThemeService.accentColor }
                    GradientStop { position: 1; color: "#4F46E5" }
                }
                MaterialIcon { anchors.centerIn: parent; name: "explore"; size: 28; color: "#ffffff" }
            }
            Text {
                objectName: "permissionsTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Let your companion see your day"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                color: AppThemeService.textPrimary
                font.pixelSize: 26
                font.bold: true
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Your companion guides you through your real life, so it needs to know where your day actually goes. Without your location, it's blind."
                color: AppThemeService.textSecondary
                font.pixelSize: 15
            }
            PermissionRow {
                objectName: "permissionsLocation"
                icon: "location_on"
                title: "Location"
                body: "Your life map, reminders at the right place, and check-ins that are true. It's also how Quarnhold confirms you're a real person (Verified); only that result is ever shown, never your location."
                note: "Only while you have Quarnhold open. Keep “Use precise location” on: your companion supports you best that way."
            }
            PermissionRow {
                objectName: "permissionsNotifications"
                icon: "notifications_none"
                title: "Notifications"
                body: "So your companion can check in at the right moment, and only when it matters."
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                MaterialIcon { name: "lock_outline"; size: 16; color: AppThemeService.textHint }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: "Your location is never shown to anyone. Change this anytime in Settings → Your standing."
                    color: AppThemeService.textHint
                    font.pixelSize: 13
                }
            }
        }
    }

    Column {
        id: buttons
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 48, 520)
        spacing: 8
        AppPushButton {
            id: allowButton
            objectName: "permissionsAllow"
            text: "Allow"
            width: parent.width
            height: 54
            enabled: !permissions.busy && !permissions.leaving
            onClicked: permissions.allow()
            highlighted: true
            contentItem: Item {
                Text {
                    anchors.centerIn: parent
                    visible: !permissions.busy
                    text: allowButton.text
                    color: "#ffffff"
                    font.pixelSize: 16
                    font.bold: true
                }
                BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; visible: permissions.busy; running: visible }
            }
        }
        AppPushButton {
            id: notNowButton
            objectName: "permissionsNotNow"
            text: "Not now"
            width: parent.width
            height: 46
            flat: true
            enabled: !permissions.busy && !permissions.leaving
            onClicked: permissions.notNow()
            contentItem: Text {
                text: notNowButton.text
                color: AppThemeService.textSecondary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 15
            }
        }
    }
}
