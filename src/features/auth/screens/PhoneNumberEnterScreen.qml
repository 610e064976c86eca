import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// Signing in with a phone number: the number with its country, then a code by text message.
// The other ways in (browser, e-mail, new account) sit below.
AuthScreenScaffold {
    id: screen
    objectName: "phoneNumberEnterScreen"
    required property AuthController controller
    readonly property var palette: AuthPalette.of(AppThemeService.isLightMode)

    PhoneNumberForm {
        id: form
        onNumberChanged: screen.controller.phone = number
    }
    Component.onCompleted: screen.controller.phone = form.number
    Component.onDestruction: if (screen.controller) screen.controller.leavePhoneScreen()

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

            Item { Layout.fillHeight: true }
            AuthLogo { Layout.alignment: Qt.AlignHCenter; size: 80 }
            Text {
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
            GlassCard {
                objectName: "phoneNumberCard"
                Layout.fillWidth: true
                Layout.preferredHeight: 52
                radius: 25
                RowLayout {
                    width: parent.width
                    height: 52
                    spacing: 6
                    Item { Layout.preferredWidth: 10 }
                    Text {
                        objectName: "countryPickerButton"
                        text: "▾  " + form.countryCode + "  +" + form.dialCode
                        color: screen.palette.primaryText
                        font.pixelSize: 16
                        ZqPressArea { anchors.fill: parent; anchors.margins: -4; name: "Country: " + form.countryCode + " +" + form.dialCode; ringRadius: 6; onClicked: picker.open() }
                    }
                    Rectangle { Layout.preferredWidth: 1; Layout.preferredHeight: 24; color: screen.palette.mutedText; opacity: 0.5 }
                    AppTextField {
                        id: numberInput
                        objectName: "phoneNumberInput"
                        focus: true
                        Layout.fillWidth: true
                        background: null
                        placeholderText: SignInText.of("phone_number")
                        placeholderTextColor: "#9b9b9b"
                        color: screen.palette.primaryText
                        font.pixelSize: 16
                        inputMethodHints: Qt.ImhDialableCharactersOnly
                        text: form.nationalNumber
                        onTextEdited: form.nationalNumber = text
                        onAccepted: sendButton.tapped()
                    }
                }
            }
            Item {
                id: sendButton
                objectName: "sendCodeButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 45
                signal tapped()
                // A number refused at once (the toast says why) is typed again: the keyboard goes
                // back to it rather than to nothing.
                onTapped: if (!screen.controller.submitPhoneNumber()) numberInput.forceActiveFocus(Qt.OtherFocusReason)
                AppButton {
                    anchors.fill: parent
                    label: screen.controller?.isLoading ? "" : SignInText.of("send_otp")
                    onTapped: if (!screen.controller.isLoading) sendButton.tapped()
                }
                BusyIndicator {
                    objectName: "sendCodeSpinner"
                    anchors.centerIn: parent
                    width: 28; height: 28
                    visible: screen.controller?.isLoading ?? false
                    running: visible
                    palette.dark: "white"
                }
            }
            AuthDivider { Layout.fillWidth: true; caption: SignInText.of("or_login_with") }
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 20
                AuthIconButton { objectName: "phoneBrowserButton"; mark: "G"; label: "Continue in your browser"; onTapped: screen.controller.startBrowserSignIn() }
                AuthIconButton { objectName: "phoneEmailButton"; icon: "mail_outline"; label: "Sign in with e-mail"; onTapped: AuthNavigation.openEmailLogin() }
            }
            Item { Layout.fillHeight: true }
            AuthPrompt {
                Layout.alignment: Qt.AlignHCenter
                prompt: SignInText.of("dont_have_an_account")
                link: SignInText.of("create_account")
                linkName: "phoneCreateAccountLink"
                onLinkTapped: AuthNavigation.openCreateAccount()
            }
        }
    }

    // The country picker: every country in English, with a search.
    Popup {
        id: picker
        objectName: "countryPicker"
        PopupNode { popup: picker; name: "Country" }
        focus: true
        modal: true
        anchors.centerIn: parent
        width: Math.min(screen.width - 48, 420)
        height: Math.min(screen.height - 96, 520)
        padding: 12
        onOpened: { form.search = ""; countrySearch.forceActiveFocus() }
        background: Rectangle { radius: 16; color: AppThemeService.sheetBackground }
        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            AppTextField {
                id: countrySearch
                objectName: "countrySearch"
                Layout.fillWidth: true
                placeholderText: "Search country"
                text: form.search
                onTextEdited: form.search = text
            }
            ListView {
                objectName: "countryList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: form.countries
                delegate: ItemDelegate {
                    required property var modelData
                    width: ListView.view.width
                    text: modelData.name + "  +" + modelData.dial
                    onClicked: { form.countryCode = modelData.code; picker.close() }
                }
            }
        }
    }
}
