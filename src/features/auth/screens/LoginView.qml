import QtQuick
import QtQuick.Layouts
import Quarnhold

// Signing in with an e-mail address and a password; the other ways in sit below the form.
AuthScreenScaffold {
    id: screen
    objectName: "loginView"
    required property AuthController controller
    readonly property var palette: AuthPalette.of(AppThemeService.isLightMode)

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        // When it all fits, a click on empty space reaches the scaffold and clears the focus.
        interactive: contentHeight > height
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 48, 440)
            height: Math.max(screen.height - 48, implicitHeight)
            x: (parent.width - width) / 2
            y: 24
            spacing: 14

            AuthLogo { Layout.alignment: Qt.AlignHCenter; size: 80 }
            Text {
                objectName: "loginTitle"
                Layout.alignment: Qt.AlignHCenter
                text: SignInText.of("quarn_hold")
                Accessible.role: Accessible.Heading
                Accessible.name: text
                color: screen.palette.primaryText
                font.family: "Rubbing"
                font.pixelSize: 34
                font.bold: true
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: SignInText.of("auth_tagline")
                color: screen.palette.secondaryText
                font.italic: true
                font.pixelSize: 15
            }
            Item { Layout.preferredHeight: 8 }
            AuthEmailField { objectName: "loginEmailField"; Layout.fillWidth: true; controller: screen.controller; takesKeyboard: true }
            AuthPasswordField {
                objectName: "loginPasswordField"
                Layout.fillWidth: true
                controller: screen.controller
                onAccepted: { screen.forceActiveFocus(); screen.controller.submitLogin() }
            }
            Text {
                objectName: "forgotPasswordLink"
                Layout.alignment: Qt.AlignRight
                text: SignInText.of("forgot_password")
                color: screen.palette.mutedText
                font.pixelSize: 14
                ZqPressArea { anchors.fill: parent; anchors.margins: -2; name: parent.text; role: Accessible.Link; ringRadius: 4; onClicked: AuthNavigation.openForgotPassword() }
            }
            AppButton {
                objectName: "loginButton"
                Layout.fillWidth: true
                label: SignInText.of("sign_in")
                onTapped: { screen.forceActiveFocus(); screen.controller.submitLogin() }
            }
            AuthDivider { Layout.fillWidth: true; caption: SignInText.of("or_login_with") }
            Item { Layout.fillHeight: true }
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 20
                AuthIconButton { objectName: "loginBrowserButton"; mark: "G"; label: "Continue in your browser"; onTapped: screen.controller.startBrowserSignIn() }
                AuthIconButton { objectName: "loginPhoneButton"; icon: "phone"; label: "Sign in with a phone number"; onTapped: AuthNavigation.openPhoneNumber() }
            }
            Item { Layout.fillHeight: true }
            AuthPrompt {
                Layout.alignment: Qt.AlignHCenter
                prompt: SignInText.of("dont_have_an_account")
                link: SignInText.of("create_account")
                linkName: "loginCreateAccountLink"
                onLinkTapped: AuthNavigation.openCreateAccount()
            }
        }
    }
}
