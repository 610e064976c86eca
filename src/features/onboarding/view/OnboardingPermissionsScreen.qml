import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// Why the companion wants the person's location and notifications; Allow or Not now, then the
// journal. No back control: the system's back action is refused too.
Rectangle {
    id: screen
    objectName: "onboardingPermissionsScreen"
    color: "#0b0f24"
    gradient: Gradient {
        GradientStop { position: 0; color: "#151a38" }
        GradientStop { position: 1; color: "#05060d" }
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
        color: Qt.rgba(1, 1, 1, 0.06)
        border.color: Qt.rgba(1, 1, 1, 0.1)
        RowLayout {
            id: rowContent
            x: 16; y: 16
            width: row.width - 32
            spacing: 12
            MaterialIcon { Layout.alignment: Qt.AlignTop; name: row.icon; size: 24; color: "#8B5CF6" }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text { text: row.title; color: "white"; font.pixelSize: 16; font.bold: true }
                Text { Layout.fillWidth: true; text: row.body; color: "#c9cbe0"; font.pixelSize: 14; wrapMode: Text.WordWrap }
                Text {
                    Layout.fillWidth: true
                    visible: row.note !== ""
                    text: row.note
                    color: "#9b9b9b"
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
                    GradientStop { position: 0; color: "#8B5CF6" }
                    GradientStop { position: 1; color: "#4F46E5" }
                }
                MaterialIcon { anchors.centerIn: parent; name: "explore"; size: 28; color: "white" }
            }
            Text {
                objectName: "permissionsTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Let your companion see your day"
                color: "white"
                font.pixelSize: 26
                font.bold: true
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Your companion guides you through your real life, so it needs to know where your day actually goes. Without your location, it's blind."
                color: "#c9cbe0"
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
                MaterialIcon { name: "lock_outline"; size: 16; color: "#9b9b9b" }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    text: "Your location is never shown to anyone. Change this anytime in Settings → Your standing."
                    color: "#9b9b9b"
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
        Button {
            objectName: "permissionsAllow"
            width: parent.width
            height: 54
            enabled: !permissions.busy && !permissions.leaving
            onClicked: permissions.allow()
            background: Rectangle { radius: 27; color: "#8B5CF6"; opacity: parent.enabled || permissions.busy ? 1 : 0.6 }
            contentItem: Item {
                Text {
                    anchors.centerIn: parent
                    visible: !permissions.busy
                    text: "Allow"
                    color: "white"
                    font.pixelSize: 16
                    font.bold: true
                }
                BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; visible: permissions.busy; running: visible }
            }
        }
        Button {
            objectName: "permissionsNotNow"
            width: parent.width
            height: 46
            flat: true
            enabled: !permissions.busy && !permissions.leaving
            onClicked: permissions.notNow()
            contentItem: Text {
                text: "Not now"
                color: "#c9cbe0"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 15
            }
        }
    }
}
