import QtQuick
import QtQuick.Layouts
import Quarnhold

// A new account with an e-mail address and a password, on the sign-in frame.
AuthScreenScaffold {
    id: screen
    objectName: "createAccountView"
    required property AuthController controller
    readonly property var palette: AuthPalette.of(AppThemeService.isLightMode)
    // Read once: whether this page has one beneath it.
    readonly property bool canGoBack: AuthNavigation.canGoBack()

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        // When it all fits, a click on empty space reaches the scaffold and clears the focus.
        interactive: contentHeight > height
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 48, 460)
            height: Math.max(screen.height - 48, implicitHeight)
            x: (parent.width - width) / 2
            y: 24
            spacing: 14

            AuthIconButton {
                objectName: "createAccountBack"
                visible: screen.canGoBack
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                radius: 14
                icon: "arrow_back"
                label: "Back"
                onTapped: AuthNavigation.maybePop()
            }
            AuthLogo { Layout.alignment: Qt.AlignHCenter; size: 72 }
            Text {
                objectName: "createAccountTitle"
                Layout.alignment: Qt.AlignHCenter
                text: SignInText.of("getting_started")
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
                text: SignInText.of("create_an_account_to_start_the_app")
                color: screen.palette.secondaryText
                font.pixelSize: 15
            }
            AuthSurfaceCard {
                Layout.fillWidth: true
                AuthEmailField { objectName: "createEmailField"; width: parent.width; controller: screen.controller; takesKeyboard: true }
                AuthPasswordField {
                    objectName: "createPasswordField"
                    width: parent.width
                    controller: screen.controller
                    eyeColor: screen.palette.softGrey
                    onAccepted: { screen.forceActiveFocus(); screen.controller.submitSignup() }
                }
                AppButton {
                    objectName: "createAccountButton"
                    width: parent.width
                    label: SignInText.of("create_account")
                    onTapped: { screen.forceActiveFocus(); screen.controller.submitSignup() }
                }
                AuthDivider { width: parent.width; caption: SignInText.of("or_sign_up_with"); color: screen.palette.softGrey }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 20
                    AuthIconButton { objectName: "createBrowserButton"; mark: "G"; label: "Continue in your browser"; onTapped: screen.controller.startBrowserSignIn() }
                    AuthIconButton { objectName: "createPhoneButton"; icon: "phone"; label: "Sign in with a phone number"; onTapped: AuthNavigation.replaceWithPhoneNumber() }
                }
            }
            Item { Layout.fillHeight: true }
            AuthPrompt {
                Layout.alignment: Qt.AlignHCenter
                prompt: SignInText.of("already_have_an_account")
                promptColor: screen.palette.secondaryText
                link: SignInText.of("sign_in")
                linkName: "createSignInLink"
                onLinkTapped: AuthNavigation.maybePop()
            }
        }
    }
}
