import QtQuick
import QtQuick.Layouts
import Quarnhold

// Asks for a password reset mail to the address typed on the sign-in view.
AuthScreenScaffold {
    id: screen
    objectName: "forgotPasswordView"
    required property AuthController controller
    readonly property var palette: AuthPalette.of(AppThemeService.isLightMode)

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 96)
        boundsBehavior: Flickable.StopAtBounds
        // When it all fits, a click on empty space reaches the scaffold and clears the focus.
        interactive: contentHeight > height
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 48, 440)
            x: (parent.width - width) / 2
            y: Math.max(48, (screen.height - implicitHeight) / 2)
            spacing: 16

            AuthLogo { Layout.alignment: Qt.AlignHCenter; size: 80 }
            Text {
                objectName: "forgotTitle"
                Layout.alignment: Qt.AlignHCenter
                text: SignInText.of("welcome_back")
                Accessible.role: Accessible.Heading
                Accessible.name: text
                color: screen.palette.primaryText
                font.pixelSize: 28
                font.bold: true
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: SignInText.of("enter_your_email_to_get_reset_password_link")
                color: screen.palette.secondaryText
                font.pixelSize: 15
            }
            AuthEmailField {
                objectName: "forgotEmailField"
                takesKeyboard: true
                Layout.fillWidth: true
                controller: screen.controller
                prefixIcon: "mail_outline"
                liveMark: false
                alwaysMarked: true
            }
            AppButton {
                objectName: "sendResetButton"
                Layout.fillWidth: true
                label: SignInText.of("send_reset_password_link")
                onTapped: { screen.forceActiveFocus(); screen.controller.submitPasswordReset() }
            }
            Text {
                objectName: "forgotSignInLink"
                Layout.alignment: Qt.AlignHCenter
                text: SignInText.of("sign_in")
                color: screen.palette.primaryText
                font.pixelSize: 15
                font.bold: true
                ZqPressArea { anchors.fill: parent; anchors.margins: -2; name: parent.text; role: Accessible.Link; ringRadius: 4; onClicked: AuthNavigation.maybePop() }
            }
        }
    }
}
