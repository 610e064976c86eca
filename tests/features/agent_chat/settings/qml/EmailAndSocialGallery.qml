import QtQuick
import QtQuick.Layouts
import Quarnhold

Rectangle {
    width: 900
    height: 1000
    color: AppThemeService.scaffoldBackground
    ColumnLayout {
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 18
        EmailForwardingCard { Layout.fillWidth: true }
        SocialConnectionsWidget {
            Layout.fillWidth: true
            avatarId: "av1"
            avatarName: "Mia"
            socialHandles: ({ "x": "@mia", "youtube": { "channelName": "Mia Cooks" }, "whatsapp": "+4915112345678", "linkedin": "me" })
        }
    }
}
