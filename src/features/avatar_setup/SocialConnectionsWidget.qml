import QtQuick
import QtQuick.Layouts
import Quarnhold

// The "Social Connections" section of an avatar's page: the accounts its document names, where
// posting is set up, and its WhatsApp on this computer.
ColumnLayout {
    id: root
    objectName: "social_connections"
    property string avatarName: ""
    property string avatarId: ""
    property var socialHandles: ({})
    spacing: 8

    SocialConnectionsState {
        id: social
        avatarName: root.avatarName
        socialHandles: root.socialHandles || {}
    }

    RowLayout {
        spacing: 8
        MaterialIcon { name: "share"; size: 18; color: AppThemeService.textPrimary }
        Text { text: "Social Connections"; font.pixelSize: 15; font.weight: Font.Bold; color: AppThemeService.textPrimary }
    }
    Text {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "Posts go out from the desktop app: Settings → Connections → Posting browser."
        font.pixelSize: 11
        color: AppThemeService.textSecondary
    }
    Repeater {
        model: social.rows
        delegate: Rectangle {
            required property var modelData
            objectName: "social_row_" + modelData.id
            Layout.fillWidth: true
            implicitHeight: 40
            radius: 10
            color: "transparent"
            border.width: 1
            border.color: AppThemeService.cardBorderColor
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 8
                PlatformLogo { platform: modelData.id; size: 18 }
                Text { text: modelData.name; font.pixelSize: 13; font.weight: Font.DemiBold; color: AppThemeService.textPrimary }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideRight
                    text: modelData.label
                    font.pixelSize: 12
                    color: AppThemeService.textSecondary
                }
            }
        }
    }
    WhatsAppAvatarRow {
        visible: root.avatarId !== ""
        Layout.fillWidth: true
        Layout.topMargin: 4
        avatarId: visible ? root.avatarId : ""
        avatarName: root.avatarName
    }
}
