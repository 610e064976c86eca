import QtQuick
import Quarnhold

// The password field over the controller's text, obscured until the eye is tapped; every
// credential view shares the visibility.
AppInputField {
    id: root
    objectName: "authPasswordField"
    required property AuthController controller
    property color eyeColor: AuthPalette.of(AppThemeService.isLightMode).primaryText

    label: SignInText.of("password")
    hint: SignInText.of("enter_your_password")
    obscure: !(root.controller?.isPasswordVisible ?? false)
    text: root.controller?.password ?? ""
    onEdited: t => root.controller.password = t
    suffix: Component {
        MaterialIcon {
            objectName: "passwordEye"
            width: 44
            name: root.controller?.isPasswordVisible ? "visibility_outlined" : "visibility_off_outlined"
            size: 20
            color: root.eyeColor
            ZqPressArea {
                anchors.fill: parent
                // A toggle whose name stays: a reader hears its state turn, not a new name.
                name: "Show password"
                checkable: true
                checked: root.controller?.isPasswordVisible ?? false
                ringRadius: 6
                onClicked: root.controller.togglePasswordVisible()
            }
        }
    }
}
