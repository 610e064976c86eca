import QtQuick
import QtQuick.Controls
import Quarnhold

// Consent to check-in calls from the companion, per scope, and the number they go to.
Item {
    id: page
    objectName: "phoneCallsScreen"
    signal back()

    PhoneCallsController {
        id: calls
        objectName: "phoneCallsController"
        Component.onCompleted: load()
    }

    Rectangle { anchors.fill: parent; color: AppThemeService.scaffoldBackground }

    SettingsPageHeader {
        id: header
        title: "Phone calls"
        backName: "phoneCallsBack"
        onBack: page.back()
    }

    Flickable {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ZqScrollBar {}

        Column {
            id: column
            x: Math.max(16, (parent.width - 720) / 2)
            y: 8
            width: Math.min(720, parent.width - 32)
            spacing: 16

            // Where this computer's server cannot call, the page says only why: nothing here
            // promises a call or a yes to give.
            Text {
                objectName: "phoneCallsIntro"
                visible: !calls.notServed
                width: parent.width
                wrapMode: Text.Wrap
                text: "Your companion can call you for a short check-in, only if you want it. Nothing calls you until you say yes here."
                font.family: ZqDtText.body.family
                font.pixelSize: 15
                color: AppThemeService.textSecondary
            }

            ZqSpinner {
                visible: calls.loading && !calls.hasState
                anchors.horizontalCenter: parent.horizontalCenter
                width: 28; height: 28; stroke: 3
                color: AppThemeService.accentColor
            }

            Column {
                objectName: "phoneCallsLoadError"
                visible: !calls.hasState && !calls.loading
                width: parent.width
                spacing: 8
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: calls.loadError
                    font.family: ZqDtText.body.family
                    font.pixelSize: 15
                    color: AppThemeService.textPrimary
                }
                AccountButton {
                    objectName: "phoneCallsRetry"
                    visible: !calls.notServed
                    anchors.horizontalCenter: parent.horizontalCenter
                    label: "Try again"
                    action: () => calls.load()
                }
            }

            // A saved number with its two switches.
            AccountCard {
                objectName: "phoneNumberCard"
                visible: calls.hasState && calls.hasNumber && !calls.changingNumber
                glyph: "phone"
                title: "Your number"
                end: Component {
                    Text {
                        text: calls.phoneMasked
                        font.family: ZqDtText.body.family
                        font.pixelSize: 15
                        font.bold: true
                        color: AppThemeService.textPrimary
                    }
                }
                Repeater {
                    model: [{ scope: "service", title: calls.serviceText, on: calls.service },
                            { scope: "promo", title: calls.promoText, on: calls.promo }]
                    delegate: Item {
                        required property var modelData
                        width: parent.width
                        height: Math.max(40, scopeTitle.implicitHeight + 8)
                        Text {
                            id: scopeTitle
                            anchors.left: parent.left
                            anchors.right: scopeSwitch.left
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            wrapMode: Text.Wrap
                            text: modelData.title
                            font.family: ZqDtText.body.family
                            font.pixelSize: 15
                            color: AppThemeService.textPrimary
                        }
                        ZqSwitch {
                            accessibleName: modelData.title
                            id: scopeSwitch
                            objectName: "callsSwitch_" + modelData.scope
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            enabled: !calls.saving
                            checked: modelData.on
                            onToggled: value => calls.toggle(modelData.scope, value)
                        }
                    }
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: calls.noticeText
                    font.family: ZqDtText.body.family
                    font.pixelSize: 13
                    color: AppThemeService.textHint
                }
                Text {
                    objectName: "callsOff"
                    visible: !calls.service && !calls.promo
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Calls are off. We won't call this number."
                    font.family: ZqDtText.body.family
                    font.pixelSize: 15
                    font.bold: true
                    color: AppThemeService.textPrimary
                }
                Row {
                    spacing: 12
                    AccountButton {
                        objectName: "callsDifferentNumber"
                        label: "Use a different number"
                        enabledState: !calls.saving
                        action: () => calls.useDifferentNumber()
                    }
                    AccountButton {
                        objectName: "callsRemoveNumber"
                        label: "Remove my number"
                        tint: "#FF5252"
                        enabledState: !calls.saving
                        action: () => removeDialog.open()
                    }
                }
            }

            // Ticks and the number to add.
            AccountCard {
                objectName: "phoneSetupCard"
                visible: calls.hasState && (!calls.hasNumber || calls.changingNumber)
                glyph: "phone"
                title: "Want your companion to call you?"
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Tick what you'd like and add your number. You can change it anytime."
                    font.family: ZqDtText.body.family
                    font.pixelSize: 15
                    color: AppThemeService.textSecondary
                }
                SettingsTick {
                    objectName: "callsTick_service"
                    title: calls.serviceText
                    checked: calls.tickService
                    clickable: !calls.saving
                    onToggled: value => calls.tickService = value
                }
                SettingsTick {
                    objectName: "callsTick_promo"
                    title: calls.promoText
                    checked: calls.tickPromo
                    clickable: !calls.saving
                    onToggled: value => calls.tickPromo = value
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: calls.noticeText
                    font.family: ZqDtText.body.family
                    font.pixelSize: 13
                    color: AppThemeService.textHint
                }

                Column {
                    visible: calls.signinOptionAvailable && calls.useSigninNumber
                    width: parent.width
                    spacing: 10
                    Text {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: "We will call " + calls.signinPhoneMasked + ", the number you sign in with."
                        font.family: ZqDtText.body.family
                        font.pixelSize: 15
                        color: AppThemeService.textPrimary
                    }
                    Row {
                        spacing: 12
                        AccountButton {
                            objectName: "callsSaveSignin"
                            label: "Save"
                            filled: true
                            enabledState: !calls.saving
                            action: () => calls.saveSigninNumber()
                        }
                        AccountButton {
                            label: "Use a different number"
                            enabledState: !calls.saving
                            action: () => calls.useSigninNumber = false
                        }
                    }
                }

                Column {
                    visible: !(calls.signinOptionAvailable && calls.useSigninNumber)
                    width: parent.width
                    spacing: 10
                    AppTextField {
                        objectName: "callsNumberField"
                        width: parent.width
                        placeholderText: "Your number (+91 98765 43210)"
                        inputMethodHints: Qt.ImhDialableCharactersOnly
                        enabled: !calls.saving && !calls.codeSent
                        text: calls.number
                        onTextEdited: calls.number = text
                    }
                    AppTextField {
                        objectName: "callsCodeField"
                        visible: calls.codeSent
                        width: parent.width
                        placeholderText: "Code from the text"
                        inputMethodHints: Qt.ImhDigitsOnly
                        maximumLength: 6
                        enabled: !calls.saving
                        text: calls.code
                        onTextEdited: calls.code = text
                    }
                    Row {
                        spacing: 12
                        AccountButton {
                            objectName: "callsSendCode"
                            label: calls.codeSent ? "Check code and save" : "Send code"
                            filled: true
                            enabledState: !calls.saving
                            action: () => calls.submitNumberForm()
                        }
                        AccountButton {
                            visible: calls.signinOptionAvailable
                            label: "Use " + calls.signinPhoneMasked + " instead"
                            enabledState: !calls.saving
                            action: () => calls.useSigninNumber = true
                        }
                    }
                }

                AccountButton {
                    objectName: "callsCancelChange"
                    visible: calls.changingNumber
                    label: "Cancel"
                    enabledState: !calls.saving
                    action: () => calls.cancelChange()
                }
                Text {
                    objectName: "callsStatus"
                    visible: calls.status.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: calls.status
                    font.family: ZqDtText.body.family
                    font.pixelSize: 14
                    color: AppThemeService.textPrimary
                }
            }

            Text {
                objectName: "phoneCallsFooter"
                visible: !calls.notServed
                width: parent.width
                wrapMode: Text.Wrap
                text: "No calls have started yet. When they do, every call begins by saying it's your Quarnhold companion, an AI."
                font.family: ZqDtText.body.family
                font.pixelSize: 13
                color: AppThemeService.textHint
            }
        }
    }

    Dialog {
        id: removeDialog
        PopupNode { popup: removeDialog; name: "Remove your number?"; description: "We will stop any calls and forget this number. You can add one again later." }
        objectName: "removeNumberDialog"
        focus: true
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        width: Math.min(420, page.width - 48)
        background: Rectangle { radius: 16; color: AppThemeService.cardColor; border.color: AppThemeService.cardBorderColor }
        contentItem: Column {
            spacing: 12
            Text {
                text: "Remove your number?"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                font.family: ZqDtText.title.family
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: AppThemeService.textPrimary
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "We will stop any calls and forget this number. You can add one again later."
                font.family: ZqDtText.body.family
                font.pixelSize: 14
                color: AppThemeService.textSecondary
            }
            Row {
                anchors.right: parent.right
                spacing: 12
                AccountButton { label: "Cancel"; action: () => removeDialog.close() }
                AccountButton {
                    objectName: "removeNumberConfirm"
                    label: "Remove"
                    tint: "#FF5252"
                    action: () => { removeDialog.close(); calls.remove() }
                }
            }
        }
    }
}
