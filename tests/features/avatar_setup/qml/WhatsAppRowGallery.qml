import QtQuick
import Quarnhold

Rectangle {
    width: 720
    height: 820
    color: AppThemeService.scaffoldBackground
    WhatsAppAvatarRow {
        x: 24
        y: 24
        width: parent.width - 48
        avatarId: "av1"
        avatarName: "Mia"
    }
}
