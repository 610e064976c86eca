import QtQuick
import Quarnhold

// "No account yet?" and the link that switches between signing in and signing up.
Flow {
    id: root
    property string prompt: ""
    property string link: ""
    property string linkName: "authPromptLink"
    property color promptColor: AuthPalette.of(AppThemeService.isLightMode).mutedText
    signal linkTapped()
    spacing: 4

    Text { text: root.prompt; color: root.promptColor; font.pixelSize: 14 }
    Text {
        objectName: root.linkName
        text: root.link
        color: AuthPalette.of(AppThemeService.isLightMode).linkViolet
        font.pixelSize: 14
        font.bold: true
        font.underline: true
        ZqPressArea { anchors.fill: parent; anchors.margins: -2; name: root.link; role: Accessible.Link; ringRadius: 4; onClicked: root.linkTapped() }
    }
}
