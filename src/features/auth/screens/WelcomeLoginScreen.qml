import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// The front door: the brand block and the one way in, through the browser; below it, the
// choice of a server on another computer.
Item {
    id: screen
    objectName: "welcomeLoginScreen"
    required property AuthController controller
    required property string tagline

    readonly property var palette: AuthPalette.of(AppThemeService.isLightMode)
    readonly property color ink: palette.primaryText

    AuthBackdrop { anchors.fill: parent }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 12

        Item { Layout.fillHeight: true; Layout.preferredHeight: 3 }

        AuthLogo { objectName: "brandLogo"; Layout.alignment: Qt.AlignHCenter }
        Text {
            objectName: "brandName"
            Accessible.role: Accessible.Heading
            Accessible.name: text
            Layout.alignment: Qt.AlignHCenter
            text: "Quarnhold"
            color: screen.ink
            font.pixelSize: 44
            font.bold: true
        }
        Text {
            objectName: "tagline"
            Layout.alignment: Qt.AlignHCenter
            text: screen.tagline
            color: screen.palette.secondaryText
            font.italic: true
            font.pixelSize: 16
        }

        Item { Layout.fillHeight: true; Layout.preferredHeight: 1 }

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Sign in with"
            color: screen.ink
            opacity: 0.7
            font.pixelSize: 14
        }
        AppPushButton {
            id: browserButton
            objectName: "browserSignInButton"
            Layout.fillWidth: true
            Layout.maximumWidth: 420
            Layout.alignment: Qt.AlignHCenter
            implicitHeight: 52
            // The page opens with the keyboard here, ring and all: the ring shows for the
            // keyboard's reasons only, which a plain `focus: true` is not.
            Component.onCompleted: Qt.callLater(() => browserButton.forceActiveFocus(Qt.TabFocusReason))
            text: "Continue in your browser"
            onClicked: screen.controller.startBrowserSignIn()
            background: Rectangle {
                radius: height / 2
                color: browserButton.down ? Qt.darker(AppColors.buttonColor, 1.2) : AppColors.buttonColor
            }
            contentItem: RowLayout {
                spacing: 10
                Item { Layout.fillWidth: true }
                MaterialIcon { name: "open_in_new"; size: 20; color: "white" }
                Text {
                    text: browserButton.text
                    color: "white"
                    font.pixelSize: 16
                    font.bold: true
                }
                Item { Layout.fillWidth: true }
            }
        }
        Text {
            objectName: "moreSignInOptions"
            Layout.alignment: Qt.AlignHCenter
            text: "More sign in options"
            color: screen.palette.linkViolet
            font.underline: true
            font.pixelSize: 14
            ZqPressArea {
                objectName: "moreSignInOptionsPress"
                anchors.fill: parent
                anchors.margins: -4
                name: parent.text
                role: Accessible.Link
                ringRadius: 4
                onClicked: screen.controller.openMoreOptions()
            }
        }
        ServerChoiceController { id: serverChoice }
        AppPushButton {
            id: otherServerButton
            objectName: "useOtherServerButton"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            checkable: true
            text: serverChoice.currentServer === "" ? "Use a server on another computer"
                                                     : "Using " + serverChoice.currentServer
            Accessible.name: text
            // A choice that stays on: drawn as the check box it is read as, not as a link.
            icon.name: checked ? "check_box" : "check_box_outline_blank"
            onToggled: if (checked) addressField.forceActiveFocus()
        }
        ColumnLayout {
            objectName: "serverChoicePanel"
            visible: otherServerButton.checked
            Layout.fillWidth: true
            Layout.maximumWidth: 420
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                AppTextField {
                    id: addressField
                    objectName: "serverAddressField"
                    Layout.fillWidth: true
                    enabled: !serverChoice.busy
                    placeholderText: "https://192.168.1.20:8443"
                    Accessible.name: "Server address"
                    // Filled once: a binding would put the saved address back over what is typed.
                    Component.onCompleted: text = serverChoice.currentServer
                    onAccepted: serverChoice.check(text)
                }
                AppPushButton {
                    objectName: "serverConnectButton"
                    highlighted: true
                    enabled: !serverChoice.busy && addressField.text.trim() !== ""
                    text: "Connect"
                    Accessible.name: "Connect to this server"
                    onClicked: serverChoice.check(addressField.text)
                }
            }
            Text {
                objectName: "serverChoiceMessage"
                Layout.fillWidth: true
                visible: serverChoice.message !== ""
                text: serverChoice.message
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: serverChoice.state === "error" || serverChoice.state === "changed"
                       ? AppThemeService.dangerColor : screen.ink
                font.pixelSize: 13
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                visible: serverChoice.state === "trust" || serverChoice.state === "changed"
                AppPushButton {
                    objectName: "serverTrustButton"
                    highlighted: serverChoice.state === "trust"
                    destructive: serverChoice.state === "changed"
                    text: serverChoice.state === "changed" ? "Accept the new certificate" : "The fingerprints match: trust it"
                    Accessible.name: text
                    onClicked: serverChoice.trustShown()
                }
                AppPushButton {
                    objectName: "serverTrustCancelButton"
                    text: "Cancel"
                    Accessible.name: "Cancel"
                    onClicked: serverChoice.cancel()
                }
            }
            AppPushButton {
                objectName: "useThisComputerButton"
                visible: serverChoice.currentServer !== ""
                flat: true
                text: "Use this computer instead"
                Accessible.name: text
                onClicked: serverChoice.useThisComputer()
            }
        }
        // Toasts rise 96 px from the bottom (the one after an account is deleted lands here):
        // the way in stays clear of them.
        Item { Layout.preferredHeight: otherServerButton.checked ? 24 : 148 }
    }
}
