import QtQuick
import QtQuick.Layouts
import Quarnhold

// The server's certificate is new here or changed: its fingerprint (both, when changed), refused
// unless accepted knowingly. Escape leaves it refused.
Rectangle {
    id: dialog
    objectName: "serverCertificateDialog"
    required property ServerCertificatePrompt prompt

    implicitWidth: 520
    implicitHeight: column.implicitHeight + 40
    radius: 16
    color: AppThemeService.sheetBackground
    border.color: AppThemeService.dividerColor

    Keys.onEscapePressed: dialog.prompt.refuse()
    Component.onCompleted: refuseButton.forceActiveFocus()

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12
        Text {
            Layout.fillWidth: true
            text: dialog.prompt.firstUse ? "Trust this server's certificate?" : "The server's certificate changed"
            wrapMode: Text.Wrap
            font.pixelSize: 18
            font.weight: Font.Bold
            color: AppThemeService.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "serverCertificateMessage"
            Layout.fillWidth: true
            text: dialog.prompt.message
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: AppThemeService.textSecondary
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            AppPushButton {
                id: refuseButton
                objectName: "serverCertificateRefuse"
                text: dialog.prompt.firstUse ? "Not now" : "Keep refusing it"
                Accessible.name: text
                onClicked: dialog.prompt.refuse()
            }
            AppPushButton {
                objectName: "serverCertificateAccept"
                text: dialog.prompt.firstUse ? "The fingerprints match: trust it" : "Accept the new certificate"
                destructive: !dialog.prompt.firstUse
                Accessible.name: text
                onClicked: dialog.prompt.accept()
            }
        }
    }
}
