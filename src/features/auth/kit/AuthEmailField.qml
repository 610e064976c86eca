import QtQuick
import Quarnhold

// The e-mail field over the controller's text. With `liveMark` the green check shows while the
// text is a valid address; `alwaysMarked` shows it regardless (the reset view).
AppInputField {
    id: root
    objectName: "authEmailField"
    required property AuthController controller
    property bool liveMark: true
    property bool alwaysMarked: false
    readonly property bool marked: alwaysMarked || (liveMark && CredentialCheck.isValidEmail(root.controller?.email ?? ""))

    label: SignInText.of("email")
    hint: SignInText.of("enter_your_email")
    text: root.controller?.email ?? ""
    onEdited: t => root.controller.email = t
    suffix: Component {
        MaterialIcon {
            objectName: "emailValidMark"
            visible: root.marked
            width: root.marked ? 44 : 0
            name: "check_circle_outline"
            size: 20
            color: AuthPalette.of(AppThemeService.isLightMode).validGreen
        }
    }
}
