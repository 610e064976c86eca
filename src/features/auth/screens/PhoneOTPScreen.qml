import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// The code that was sent by text message to the number.
AuthScreenScaffold {
    id: screen
    objectName: "phoneOtpScreen"
    required property AuthController controller
    required property string verificationId
    required property string phoneNumber
    readonly property var palette: AuthPalette.of(AppThemeService.isLightMode)

    ColumnLayout {
        width: Math.min(parent.width - 48, 440)
        x: (parent.width - width) / 2
        y: 24
        spacing: 14

        AuthIconButton {
            objectName: "otpBackButton"
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            radius: 22
            icon: "arrow_back"
            label: "Back"
            onTapped: AuthNavigation.leaveCodeScreen()
        }
        AuthLogo { Layout.alignment: Qt.AlignHCenter; size: 72 }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: SignInText.of("otp_authentication")
            Accessible.role: Accessible.Heading
            Accessible.name: text
            color: screen.palette.primaryText
            font.pixelSize: 26
            font.bold: true
        }
        Text {
            objectName: "otpSentTo"
            Layout.alignment: Qt.AlignHCenter
            text: "Code sent to " + screen.phoneNumber
            color: screen.palette.secondaryText
            font.pixelSize: 15
        }
        AuthSurfaceCard {
            Layout.fillWidth: true
            AppInputField {
                objectName: "otpField"
                width: parent.width
                label: SignInText.of("otp")
                hint: SignInText.of("enter_otp")
                prefixIcon: "password"
                text: screen.controller?.otp ?? ""
                onEdited: t => screen.controller.otp = t
                suffix: Component {
                    MaterialIcon { width: 44; name: "check_circle"; size: 20; color: screen.palette.validGreen }
                }
            }
            Item {
                objectName: "otpSubmitButton"
                width: parent.width
                height: 45
                AppButton {
                    anchors.fill: parent
                    label: screen.controller?.isLoading ? "" : SignInText.of("submit")
                    onTapped: {
                        screen.forceActiveFocus()
                        if (!screen.controller.isLoading) screen.controller.startOtpSignIn(screen.verificationId)
                    }
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 28; height: 28
                    visible: screen.controller?.isLoading ?? false
                    running: visible
                }
            }
        }
    }
    Text {
        objectName: "otpSignInLink"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        text: SignInText.of("sign_in")
        color: AppThemeService.accentColor
        font.pixelSize: 15
        font.bold: true
        ZqPressArea { anchors.fill: parent; anchors.margins: -2; name: parent.text; role: Accessible.Link; ringRadius: 4; onClicked: AuthNavigation.maybePop() }
    }
}
