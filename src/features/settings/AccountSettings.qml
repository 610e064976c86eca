import QtQuick
import QtQuick.Controls
import Quarnhold

// The account page: login details, storage use and clean-up, the journal backup, and the
// account's deletion. The controller decides; this lays out.
Item {
    id: page
    objectName: "accountSettings"
    signal back()
    readonly property bool light: AppThemeService.isLightMode
    readonly property color red: "#ff5252"
    readonly property color stateColor: controller.stateKind === "danger" ? AppThemeService.dangerColor
                                        : controller.stateKind === "warning" ? AppThemeService.warningColor
                                        : AppThemeService.accentColor
    function faded(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    // A field of the e-mail link form: icon, input, hint; obscured for the password.
    component LinkField: Rectangle {
        id: field
        property string glyph: ""
        property string hint: ""
        property alias text: input.text
        property bool obscured: false
        property int hints: Qt.ImhNone
        signal edited(string text)
        signal submitted()
        width: parent ? parent.width : 200
        height: 44
        radius: 10
        color: AppThemeService.inputBackground
        border.width: 1
        border.color: input.activeFocus ? AppThemeService.accentColor : AppThemeService.dividerColor
        ZqGlyph { x: 12; anchors.verticalCenter: parent.verticalCenter; name: field.glyph; size: 18; color: AppThemeService.textHint }
        TextInput {
            id: input
            objectName: field.objectName + "Input"
            x: 40
            width: parent.width - 84
            anchors.verticalCenter: parent.verticalCenter
            echoMode: field.obscured ? TextInput.Password : TextInput.Normal
            Accessible.role: Accessible.EditableText
            Accessible.name: field.hint
            Accessible.passwordEdit: field.obscured
            // Qt tells no name of a password edit: the hint it shows names it instead.
            property Item labelledBy: linkHint
            inputMethodHints: field.hints
            clip: true
            font.family: ZqDtText.body.family
            font.pixelSize: 14
            color: AppThemeService.textPrimary
            selectByMouse: true
            onTextEdited: field.edited(text)
            onAccepted: field.submitted()
            Text {
                id: linkHint
                visible: input.text === ""
                text: field.hint
                font: input.font
                color: AppThemeService.textHint
            }
        }
    }

    AccountSettingsController {
        id: controller
        objectName: "accountController"
        Component.onCompleted: start()
        onRestoreConfirmRequested: (count, unknown) => {
            restoreDialog.entryCount = count
            restoreDialog.unknownAccount = unknown
            restoreDialog.eraseFirst = false
            restoreDialog.open()
        }
        onDeletingChanged: isDeleting ? deleting.open() : deleting.close()
    }

    Rectangle { anchors.fill: parent; color: ZqDtColors.contentBg }

    Row {
        id: header
        x: 16
        height: 56
        spacing: 8
        ZqHoverable {
            accessibleName: "Back"
            objectName: "accountBack"
            width: 36
            height: 36
            radius: 18
            anchors.verticalCenter: parent.verticalCenter
            action: () => page.back()
            ZqGlyph { anchors.centerIn: parent; name: "arrow_back_ios_new"; size: 20; color: AppThemeService.textPrimary }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Account"
            Accessible.role: Accessible.Heading
            Accessible.name: text
            font.family: ZqDtText.title.family
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: AppThemeService.textPrimary
        }
    }

    Flickable {
        id: scroller
        objectName: "accountScroller"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.implicitHeight + 32
        clip: true
        // The wheel moves the page directly; an overshooting flick swallows wheel turns.
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ZqScrollBar {}

        // Two columns where the window is wide enough: the account facts on the left, what acts
        // on the whole account on the right.
        Flow {
            id: column
            readonly property bool wide: scroller.width >= 1100
            readonly property real columnWidth: wide ? (width - 16) / 2 : width
            x: Math.max(16, (parent.width - width) / 2)
            y: 8
            width: wide ? Math.min(1160, scroller.width - 48) : Math.min(720, scroller.width - 32)
            spacing: 16

          Column {
            width: column.columnWidth
            spacing: 16

            // ---- login details
            AccountCard {
                objectName: "loginDetailsCard"
                glyph: "login"
                title: "Login Details"
                Repeater {
                    model: [
                        { glyph: "key", label: "Method", value: controller.loginMethod },
                        { glyph: controller.accountIdIsEmail ? "email" : "phone", label: "Account ID", value: controller.accountId },
                        { glyph: "verified_user", label: "Email Status", value: controller.emailStatus },
                        { glyph: "event_available", label: "Created", value: controller.created },
                        { glyph: "history", label: "Last Sign In", value: controller.lastSignIn }
                    ]
                    delegate: Column {
                        required property var modelData
                        required property int index
                        width: parent.width
                        spacing: 10
                        Rectangle { visible: index > 0; width: parent.width; height: 1; color: AppThemeService.dividerColor }
                        Item {
                            width: parent.width
                            height: Math.max(22, value.implicitHeight)
                            ZqGlyph { id: rowIcon; name: modelData.glyph; size: 18; color: AppThemeService.textHint }
                            Text {
                                x: 30
                                width: 110
                                text: modelData.label
                                font.family: ZqDtText.body.family
                                font.pixelSize: 14
                                color: AppThemeService.textSecondary
                            }
                            Text {
                                id: value
                                objectName: "loginValue_" + index
                                anchors.right: parent.right
                                width: parent.width - 150
                                horizontalAlignment: Text.AlignRight
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                text: modelData.value
                                font.family: ZqDtText.body.family
                                font.pixelSize: 14
                                color: AppThemeService.textPrimary
                            }
                        }
                    }
                }
                // ---- linked e-mail: at most one section, chosen from the current user
                Column {
                    objectName: "emailSection"
                    visible: controller.emailSection !== "none"
                    width: parent.width
                    spacing: 10
                    Rectangle { width: parent.width; height: 1; color: AppThemeService.dividerColor }

                    ZqHoverable {
                        accessibleName: "Add an email to receive course updates & notifications"
                        objectName: "addEmailPrompt"
                        visible: controller.emailSection === "add" && !controller.showEmailLinkForm
                        width: parent.width
                        height: addText.implicitHeight + 24
                        radius: 10
                        action: () => controller.openEmailLinkForm()
                        Rectangle {
                            anchors.fill: parent
                            radius: 10
                            color: page.faded(AppThemeService.accentColor, 0.1)
                            border.width: 1
                            border.color: page.faded(AppThemeService.accentColor, 0.3)
                        }
                        ZqGlyph { x: 12; anchors.verticalCenter: parent.verticalCenter; name: "email"; size: 20; color: AppThemeService.accentColor }
                        Text {
                            id: addText
                            x: 42
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 84
                            wrapMode: Text.Wrap
                            text: "Add an email to receive course updates & notifications"
                            font.family: ZqDtText.body.family
                            font.pixelSize: 14
                            color: AppThemeService.textPrimary
                        }
                        ZqGlyph {
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            name: "add"
                            size: 20
                            color: AppThemeService.accentColor
                        }
                    }

                    Column {
                        objectName: "emailLinkForm"
                        visible: controller.emailSection === "add" && controller.showEmailLinkForm
                        width: parent.width
                        spacing: 10
                        Text {
                            text: "Link Email Address"
                            font.family: ZqDtText.body.family
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: AppThemeService.textPrimary
                        }
                        LinkField {
                            objectName: "linkEmailField"
                            glyph: "email"
                            hint: "Email address"
                            text: controller.linkEmail
                            hints: Qt.ImhEmailCharactersOnly
                            onEdited: t => controller.linkEmail = t
                            onSubmitted: controller.submitEmailLink()
                        }
                        LinkField {
                            objectName: "linkPasswordField"
                            glyph: "lock"
                            hint: "Create a password (6+ characters)"
                            text: controller.linkPassword
                            obscured: !controller.isPasswordVisible
                            onEdited: t => controller.linkPassword = t
                            onSubmitted: controller.submitEmailLink()
                            ZqHoverable {
                                // A toggle whose name stays: a reader hears its state turn.
                                accessibleName: "Show password"
                                checkable: true
                                checked: controller.isPasswordVisible
                                objectName: "linkPasswordEye"
                                anchors.right: parent.right
                                anchors.rightMargin: 6
                                anchors.verticalCenter: parent.verticalCenter
                                width: 32
                                height: 32
                                radius: 16
                                action: () => controller.togglePasswordVisible()
                                ZqGlyph {
                                    anchors.centerIn: parent
                                    name: controller.isPasswordVisible ? "visibility_off" : "visibility"
                                    size: 18
                                    color: AppThemeService.textHint
                                }
                            }
                        }
                        Text {
                            objectName: "linkEmailError"
                            visible: controller.linkEmailError !== ""
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: controller.linkEmailError
                            font.family: ZqDtText.body.family
                            font.pixelSize: 13
                            color: AppThemeService.dangerColor
                        }
                        Row {
                            width: parent.width
                            spacing: 12
                            AccountButton {
                                objectName: "linkEmailCancel"
                                width: (parent.width - 12) / 2
                                label: "Cancel"
                                tint: AppThemeService.textSecondary
                                action: () => controller.cancelEmailLinkForm()
                            }
                            AccountButton {
                                objectName: "linkEmailSubmit"
                                width: (parent.width - 12) / 2
                                label: controller.isLinkingEmail ? "" : "Link Email"
                                filled: true
                                action: () => controller.submitEmailLink()
                                ZqSpinner {
                                    visible: controller.isLinkingEmail
                                    anchors.centerIn: parent
                                    width: 18
                                    height: 18
                                    color: "white"
                                }
                            }
                        }
                    }

                    Rectangle {
                        objectName: "verifyEmailSection"
                        readonly property color orange: "#ff9800"
                        visible: controller.emailSection === "verify"
                        width: parent.width
                        height: verify.implicitHeight + 24
                        radius: 10
                        color: page.faded(orange, 0.08)
                        border.width: 1
                        border.color: page.faded(orange, 0.3)
                        Column {
                            id: verify
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 10
                            Row {
                                spacing: 8
                                ZqGlyph { name: "warning"; size: 18; color: "#ff9800" }
                                Text {
                                    text: "Email not verified"
                                    font.family: ZqDtText.body.family
                                    font.pixelSize: 14
                                    font.weight: Font.DemiBold
                                    color: "#ff9800"
                                }
                            }
                            Text {
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: "Check your inbox and click the verification link. Then click the button below."
                                font.family: ZqDtText.body.family
                                font.pixelSize: 13
                                color: AppThemeService.textSecondary
                            }
                            Row {
                                width: parent.width
                                spacing: 12
                                AccountButton {
                                    objectName: "verifyResend"
                                    width: (parent.width - 12) / 2
                                    label: "Resend"
                                    tint: "#ff9800"
                                    action: () => controller.resendVerification()
                                }
                                AccountButton {
                                    objectName: "verifyConfirm"
                                    width: (parent.width - 12) / 2
                                    label: "I Verified"
                                    filled: true
                                    action: () => controller.confirmVerified()
                                }
                            }
                        }
                    }
                }
                ZqHoverable {
                    accessibleName: "Change password"
                    objectName: "changePasswordPrompt"
                    visible: controller.canChangePassword && !controller.showPasswordForm
                    width: parent.width
                    height: 44
                    radius: 10
                    action: () => controller.openPasswordForm()
                    Rectangle {
                        anchors.fill: parent
                        radius: 10
                        color: "transparent"
                        border.width: 1
                        border.color: AppThemeService.dividerColor
                    }
                    ZqGlyph { x: 12; anchors.verticalCenter: parent.verticalCenter; name: "lock"; size: 20; color: AppThemeService.accentColor }
                    Text {
                        x: 42
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Change password"
                        font.family: ZqDtText.body.family
                        font.pixelSize: 14
                        color: AppThemeService.textPrimary
                    }
                }
                Column {
                    objectName: "passwordForm"
                    visible: controller.canChangePassword && controller.showPasswordForm
                    width: parent.width
                    spacing: 10
                    onVisibleChanged: if (!visible) { currentPassword.text = ""; newPassword.text = ""; repeatPassword.text = "" }
                    Text {
                        text: "Change password"
                        font.family: ZqDtText.body.family
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: AppThemeService.textPrimary
                    }
                    LinkField { id: currentPassword; objectName: "currentPasswordField"; glyph: "lock"; hint: "Current password"; obscured: true }
                    LinkField { id: newPassword; objectName: "newPasswordField"; glyph: "lock"; hint: "New password (6+ characters)"; obscured: true }
                    LinkField {
                        id: repeatPassword
                        objectName: "repeatPasswordField"
                        glyph: "lock"
                        hint: "New password again"
                        obscured: true
                        onSubmitted: controller.changePassword(currentPassword.text, newPassword.text, repeatPassword.text)
                    }
                    Text {
                        objectName: "passwordError"
                        visible: controller.passwordError !== ""
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: controller.passwordError
                        font.family: ZqDtText.body.family
                        font.pixelSize: 13
                        color: AppThemeService.dangerColor
                    }
                    Row {
                        width: parent.width
                        spacing: 12
                        AccountButton {
                            objectName: "changePasswordCancel"
                            width: (parent.width - 12) / 2
                            label: "Cancel"
                            tint: AppThemeService.textSecondary
                            action: () => controller.cancelPasswordForm()
                        }
                        AccountButton {
                            objectName: "changePasswordSubmit"
                            width: (parent.width - 12) / 2
                            label: controller.isChangingPassword ? "" : "Change password"
                            filled: true
                            action: () => controller.changePassword(currentPassword.text, newPassword.text, repeatPassword.text)
                            ZqSpinner {
                                visible: controller.isChangingPassword
                                anchors.centerIn: parent
                                width: 18
                                height: 18
                                color: "white"
                            }
                        }
                    }
                }
                Item { width: 1; height: 2 }
                Rectangle {
                    width: parent.width
                    height: note.implicitHeight + 20
                    radius: 10
                    color: AppThemeService.inputBackground
                    border.width: 1
                    border.color: AppThemeService.dividerColor
                    Text {
                        id: note
                        x: 12
                        y: 10
                        width: parent.width - 24
                        wrapMode: Text.Wrap
                        text: controller.loginNote
                        font.family: ZqDtText.body.family
                        font.pixelSize: 13
                        color: AppThemeService.textSecondary
                    }
                }
            }

            // ---- storage
            AccountCard {
                objectName: "storageCard"
                glyph: "cloud"
                title: "Storage Usage"
                end: Component {
                    Item {
                        implicitWidth: 24
                        implicitHeight: 24
                        ZqSpinner {
                            visible: controller.isLoadingStorage
                            anchors.fill: parent
                            color: AppThemeService.accentColor
                        }
                        ZqHoverable {
                            accessibleName: "Refresh storage"
                            objectName: "storageRefresh"
                            visible: !controller.isLoadingStorage && controller.storageError === ""
                            width: 24
                            height: 24
                            implicitWidth: 24
                            implicitHeight: 24
                            radius: 12
                            action: () => controller.loadStorage()
                            ZqGlyph { anchors.centerIn: parent; name: "refresh"; size: 20; color: AppThemeService.textHint }
                        }
                    }
                }
                // loading
                Item {
                    visible: controller.isLoadingStorage
                    width: parent.width
                    height: 180
                    Column {
                        anchors.centerIn: parent
                        spacing: 10
                        ZqSpinner { anchors.horizontalCenter: parent.horizontalCenter; width: 26; height: 26; stroke: 3; color: AppThemeService.accentColor }
                        Text { text: "Loading..."; color: AppThemeService.textSecondary; font.family: ZqDtText.body.family; font.pixelSize: 14 }
                    }
                }
                // error
                Item {
                    objectName: "storageError"
                    visible: !controller.isLoadingStorage && controller.storageError !== ""
                    width: parent.width
                    height: 100
                    Column {
                        anchors.centerIn: parent
                        spacing: 6
                        ZqGlyph { anchors.horizontalCenter: parent.horizontalCenter; name: "cloud_off"; size: 28; color: AppThemeService.textHint }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: controller.storageError
                            color: AppThemeService.textSecondary
                            font.family: ZqDtText.body.family
                            font.pixelSize: 14
                        }
                        ZqHoverable {
                            accessibleName: "Tap to retry"
                            objectName: "storageRetry"
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: retry.implicitWidth + 16
                            height: 26
                            radius: 6
                            action: () => controller.loadStorage()
                            Text { id: retry; anchors.centerIn: parent; text: "Tap to retry"; color: AppThemeService.accentColor; font.family: ZqDtText.body.family; font.pixelSize: 14 }
                        }
                    }
                }
                // no categories
                Text {
                    objectName: "storageEmpty"
                    visible: !controller.isLoadingStorage && controller.storageError === "" && controller.hasUsage && !controller.hasCategories
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "No storage used yet"
                    color: AppThemeService.textSecondary
                    font.family: ZqDtText.body.family
                    font.pixelSize: 14
                }
                // content
                Column {
                    objectName: "storageContent"
                    visible: !controller.isLoadingStorage && controller.storageError === "" && controller.hasCategories
                    width: parent.width
                    spacing: 12
                    Item {
                        width: parent.width
                        height: used.implicitHeight
                        Row {
                            spacing: 6
                            Text {
                                id: used
                                objectName: "storageUsed"
                                text: controller.usedText
                                font.family: ZqDtText.title.family
                                font.pixelSize: 24
                                font.weight: Font.Bold
                                color: page.stateColor
                            }
                            Text {
                                visible: controller.hasQuota
                                anchors.baseline: used.baseline
                                text: "of " + controller.quotaText
                                font.family: ZqDtText.body.family
                                font.pixelSize: 14
                                color: AppThemeService.textSecondary
                            }
                        }
                        Text {
                            objectName: "storageFree"
                            visible: controller.hasQuota
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 3
                            text: controller.freeText + " free"
                            font.family: ZqDtText.body.family
                            font.pixelSize: 14
                            color: AppThemeService.textSecondary
                        }
                    }
                    Rectangle {
                        visible: controller.hasQuota
                        width: parent.width
                        height: 8
                        radius: 4
                        color: AppThemeService.dividerColor
                        Rectangle {
                            width: Math.max(controller.barFraction > 0 ? 8 : 0, parent.width * controller.barFraction)
                            height: 8
                            radius: 4
                            color: page.stateColor
                        }
                    }
                    Rectangle {
                        visible: controller.storageMessage !== ""
                        width: parent.width
                        height: message.implicitHeight + 20
                        radius: 10
                        color: page.faded(page.stateColor, 0.1)
                        border.width: 1
                        border.color: page.faded(page.stateColor, 0.3)
                        ZqGlyph { x: 10; y: 10; name: "info"; size: 18; color: page.stateColor }
                        Text {
                            id: message
                            x: 36
                            y: 10
                            width: parent.width - 46
                            wrapMode: Text.Wrap
                            text: controller.storageMessage
                            font.family: ZqDtText.body.family
                            font.pixelSize: 13
                            color: AppThemeService.textPrimary
                        }
                    }
                    Row {
                        visible: controller.trashedText !== ""
                        spacing: 6
                        ZqGlyph { name: "delete"; size: 16; color: AppThemeService.textHint }
                        Text { text: controller.trashedText; font.family: ZqDtText.body.family; font.pixelSize: 13; color: AppThemeService.textSecondary }
                    }
                    // The legend grows the row instead of scrolling inside the page.
                    Row {
                        width: parent.width
                        height: Math.max(180, legend.implicitHeight)
                        Item {
                            width: parent.width / 2
                            height: parent.height
                            StorageRing {
                                objectName: "storageRing"
                                anchors.centerIn: parent
                                sections: controller.categories
                            }
                        }
                        Column {
                            id: legend
                            objectName: "storageLegend"
                            width: parent.width / 2
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            Repeater {
                                model: controller.categories
                                delegate: Row {
                                    required property var modelData
                                    spacing: 8
                                    width: legend.width
                                    Rectangle { width: 8; height: 8; radius: 4; color: modelData.color; anchors.verticalCenter: parent.verticalCenter }
                                    Text {
                                        width: parent.width - 16
                                        elide: Text.ElideRight
                                        text: modelData.label
                                        font.family: "Poppins"
                                        font.pixelSize: 11
                                        color: AppThemeService.textPrimary
                                    }
                                }
                            }
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: storageNote.implicitHeight + 20
                        radius: 10
                        color: AppThemeService.inputBackground
                        Text {
                            id: storageNote
                            x: 12
                            y: 10
                            width: parent.width - 24
                            wrapMode: Text.Wrap
                            text: "This is what you are storing with us: videos, music, images and recordings. Previews and thumbnails we generate for the app are not counted against you."
                            font.family: ZqDtText.body.family
                            font.pixelSize: 12
                            color: AppThemeService.textSecondary
                        }
                    }
                    ZqHoverable {
                        accessibleName: controller.isCleaningUp ? "Cleaning up..." : "Free Up Space"
                        objectName: "cleanupButton"
                        width: parent.width
                        height: 64
                        radius: 12
                        clickable: !controller.isCleaningUp
                        action: () => cleanupSheet.open()
                        Rectangle {
                            anchors.fill: parent
                            radius: 12
                            color: page.faded(AppThemeService.accentColor, page.light ? 0.08 : 0.14)
                            border.width: 1
                            border.color: page.faded(AppThemeService.accentColor, 0.25)
                        }
                        ZqSpinner {
                            visible: controller.isCleaningUp
                            x: 14
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20
                            color: AppThemeService.accentColor
                        }
                        ZqGlyph {
                            visible: !controller.isCleaningUp
                            x: 14
                            anchors.verticalCenter: parent.verticalCenter
                            name: "cleaning_services"
                            size: 22
                            color: AppThemeService.accentColor
                        }
                        Column {
                            x: 48
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 90
                            Text {
                                text: controller.isCleaningUp ? "Cleaning up..." : "Free Up Space"
                                font.family: ZqDtText.body.family
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: AppThemeService.textPrimary
                            }
                            Text {
                                width: parent.width
                                elide: Text.ElideRight
                                text: "Remove intermediate render files. Finished work is kept."
                                font.family: ZqDtText.body.family
                                font.pixelSize: 12
                                color: AppThemeService.textSecondary
                            }
                        }
                        ZqGlyph {
                            visible: !controller.isCleaningUp
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron_right"
                            size: 22
                            color: AppThemeService.textHint
                        }
                    }
                }
            }

            // ---- where this computer's media library lives
            LibraryLocationCard {}

            // ---- what this computer shares with the person's other devices
            MachineSharingCard {}

          }

          Column {
            width: column.columnWidth
            spacing: 16

            // ---- journal backup
            AccountCard {
                objectName: "journalBackupCard"
                glyph: "cloud_download"
                title: "Journal (JSON)"
                end: Component {
                    ZqSpinner { visible: controller.isJournalBusy; width: 18; height: 18; color: AppThemeService.accentColor }
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Download saves all journal entries as one .json file. Upload imports that .json back into your cloud journal."
                    font.family: ZqDtText.body.family
                    font.pixelSize: 13
                    color: AppThemeService.textSecondary
                }
                Row {
                    width: parent.width
                    spacing: 12
                    AccountButton {
                        objectName: "journalDownload"
                        width: (parent.width - 12) / 2
                        label: "Download"
                        enabledState: !controller.isJournalBusy
                        action: () => controller.exportJournal()
                    }
                    AccountButton {
                        objectName: "journalUpload"
                        width: (parent.width - 12) / 2
                        label: "Upload"
                        filled: true
                        enabledState: !controller.isJournalBusy
                        action: () => controller.importJournal()
                    }
                }
                Row {
                    objectName: "journalBackupNote"
                    visible: controller.backupNote !== ""
                    width: parent.width
                    spacing: 8
                    ZqGlyph {
                        name: controller.backupNoteIsError ? "error_outline" : "check_circle"
                        size: 18
                        color: controller.backupNoteIsError ? AppThemeService.dangerColor : "#34d399"
                    }
                    Text {
                        objectName: "journalBackupNoteText"
                        width: parent.width - 26
                        wrapMode: Text.WrapAnywhere
                        text: controller.backupNote
                        font.family: ZqDtText.body.family
                        font.pixelSize: 13
                        color: AppThemeService.textPrimary
                    }
                }
            }

            Item { width: 1; height: 8 }

            ZqHoverable {
                accessibleName: "Delete Account"
                objectName: "deleteAccountButton"
                width: parent.width
                height: 48
                radius: 12
                action: () => deleteSheet.open()
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: Qt.rgba(1, 0.32, 0.32, page.light ? 0.08 : 0.14)
                    border.width: 1
                    border.color: Qt.rgba(1, 0.32, 0.32, page.light ? 0.2 : 0.28)
                }
                Text {
                    anchors.centerIn: parent
                    text: "Delete Account"
                    font.family: ZqDtText.body.family
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: page.red
                }
            }
          }
        }
    }

    // ---- clean-up confirmation
    SettingsSheet {
        id: cleanupSheet
        objectName: "cleanupSheet"
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 60; height: 60; radius: 30
            color: page.faded(AppThemeService.accentColor, 0.12)
            ZqGlyph { anchors.centerIn: parent; name: "cleaning_services"; size: 30; color: AppThemeService.accentColor }
        }
        Text {
            width: parent.width; horizontalAlignment: Text.AlignHCenter
            text: "Free Up Space?"
            font.family: ZqDtText.title.family; font.pixelSize: 20; font.weight: Font.Bold
            color: AppThemeService.textPrimary
        }
        Text {
            width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; maximumLineCount: 3
            text: "This removes intermediate files that are no longer needed. Your finished work is not touched:"
            font.family: ZqDtText.body.family; font.pixelSize: 14
            color: AppThemeService.textSecondary
        }
        Rectangle {
            width: parent.width
            height: items.implicitHeight + 24
            radius: 12
            color: page.faded(AppThemeService.accentColor, 0.08)
            Column {
                id: items
                x: 14; y: 12
                spacing: 8
                Repeater {
                    model: ["Scene video fragments (final videos kept)", "Narration audio chunks (baked into videos)",
                        "Temporary editing images", "Intermediate scene keyframes", "AI generation intermediaries"]
                    delegate: Row {
                        required property string modelData
                        spacing: 8
                        ZqGlyph { name: "auto_delete"; size: 16; color: AppThemeService.accentColor }
                        Text { text: modelData; font.family: ZqDtText.body.family; font.pixelSize: 13; color: AppThemeService.textPrimary }
                    }
                }
            }
        }
        Rectangle {
            width: parent.width
            height: keep.implicitHeight + 20
            radius: 12
            color: Qt.rgba(0x34 / 255, 0xd3 / 255, 0x99 / 255, 0.08)
            ZqGlyph { x: 12; y: 10; name: "check_circle"; size: 18; color: "#34d399" }
            Text {
                id: keep
                x: 38; y: 10; width: parent.width - 50; wrapMode: Text.Wrap
                text: "Your final videos, music, avatars, and profile data are never touched."
                font.family: ZqDtText.body.family; font.pixelSize: 13
                color: AppThemeService.textPrimary
            }
        }
        AccountButton {
            objectName: "cleanupConfirm"
            width: parent.width
            label: "Free Up Space"
            action: () => { cleanupSheet.close(); controller.cleanup() }
        }
        AccountButton {
            objectName: "cleanupCancel"
            width: parent.width
            label: "Cancel"
            tint: AppThemeService.textSecondary
            action: () => cleanupSheet.close()
        }
    }

    // ---- restore confirmation
    Popup {
        id: restoreDialog
        objectName: "restoreDialog"
        PopupNode { popup: restoreDialog; name: "Upload journal to cloud?" }
        property int entryCount: 0
        property bool unknownAccount: false
        property bool eraseFirst: false
        property bool _restore: false
        onOpened: _restore = false
        onClosed: controller.answerRestore(_restore, eraseFirst)
        parent: Overlay.overlay
        width: Math.min(440, (parent ? parent.width : 440) - 48)
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        modal: true
        dim: true
        padding: 22
        closePolicy: Popup.NoAutoClose
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        background: Rectangle { radius: 18; color: AppThemeService.cardColorElevated; border.width: 1; border.color: AppThemeService.cardBorderColor }
        contentItem: Column {
            spacing: 12
            Text { text: "Upload journal to cloud?"; font.family: ZqDtText.title.family; font.pixelSize: 18; font.weight: Font.Bold; color: AppThemeService.textPrimary }
            Text {
                objectName: "restoreCount"
                text: "Entries in this file: " + restoreDialog.entryCount
                font.family: ZqDtText.body.family; font.pixelSize: 14; color: AppThemeService.textPrimary
            }
            Text {
                objectName: "restoreUnknownAccount"
                visible: restoreDialog.unknownAccount
                width: parent.width; wrapMode: Text.Wrap
                text: "This file does not record which account created it. Only continue if you trust its source."
                font.family: ZqDtText.body.family; font.pixelSize: 13; color: AppThemeService.warningColor
            }
            ZqHoverable {
                accessibleName: "Erase all cloud journal documents first"
                objectName: "restoreEraseFirst"
                width: parent.width
                height: erase.implicitHeight + 12
                radius: 8
                action: () => restoreDialog.eraseFirst = !restoreDialog.eraseFirst
                Rectangle {
                    x: 4; y: 8
                    width: 20; height: 20; radius: 4
                    color: restoreDialog.eraseFirst ? AppThemeService.accentColor : "transparent"
                    border.width: 2
                    border.color: restoreDialog.eraseFirst ? AppThemeService.accentColor : AppThemeService.textHint
                    ZqGlyph { anchors.centerIn: parent; visible: restoreDialog.eraseFirst; name: "check"; size: 16; color: "white" }
                }
                Column {
                    id: erase
                    x: 34; y: 6
                    width: parent.width - 38
                    Text { width: parent.width; wrapMode: Text.Wrap; text: "Erase all cloud journal documents first"; font.family: ZqDtText.body.family; font.pixelSize: 14; color: AppThemeService.textPrimary }
                    Text { width: parent.width; wrapMode: Text.Wrap; text: "Deletes every remote journal day for this account, then writes only what is in this file. This cannot be undone."; font.family: ZqDtText.body.family; font.pixelSize: 12; color: AppThemeService.textSecondary }
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                AccountButton {
                    objectName: "restoreCancel"
                    width: 100
                    label: "Cancel"
                    tint: AppThemeService.textSecondary
                    action: () => { restoreDialog._restore = false; restoreDialog.close() }
                }
                AccountButton {
                    objectName: "restoreConfirm"
                    width: 100
                    label: "Restore"
                    filled: true
                    action: () => { restoreDialog._restore = true; restoreDialog.close() }
                }
            }
        }
    }

    // ---- delete confirmation
    SettingsSheet {
        id: deleteSheet
        objectName: "deleteAccountSheet"
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 60; height: 60; radius: 30
            color: Qt.rgba(1, 0.32, 0.32, 0.12)
            ZqGlyph { anchors.centerIn: parent; name: "delete_forever"; size: 30; color: page.red }
        }
        Text {
            width: parent.width; horizontalAlignment: Text.AlignHCenter
            text: "Delete Account?"
            font.family: ZqDtText.title.family; font.pixelSize: 20; font.weight: Font.Bold
            color: AppThemeService.textPrimary
        }
        Text {
            width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; maximumLineCount: 2
            text: "This action is permanent and cannot be undone. The following will be deleted:"
            font.family: ZqDtText.body.family; font.pixelSize: 14; color: AppThemeService.textSecondary
        }
        Rectangle {
            width: parent.width
            height: deleteItems.implicitHeight + 24
            radius: 12
            color: Qt.rgba(1, 0.32, 0.32, 0.08)
            Column {
                id: deleteItems
                x: 14; y: 12
                spacing: 8
                Repeater {
                    model: ["Private journals and drafts", "Owned avatars and private images", "Your profile and preferences",
                        "Chat history and recommendations", "Your account credentials"]
                    delegate: Row {
                        required property string modelData
                        spacing: 8
                        ZqGlyph { name: "remove_circle_outline"; size: 16; color: page.red }
                        Text { text: modelData; font.family: ZqDtText.body.family; font.pixelSize: 13; color: AppThemeService.textPrimary }
                    }
                }
            }
        }
        Text {
            width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; maximumLineCount: 3
            text: "Public posts and comments remain with your name and avatar removed."
            font.family: ZqDtText.body.family; font.pixelSize: 13; color: AppThemeService.textSecondary
        }
        AccountButton {
            objectName: "deleteConfirm"
            width: parent.width
            label: "Delete My Account"
            tint: page.red
            action: () => { deleteSheet.close(); controller.deleteAccount() }
        }
        AccountButton {
            objectName: "deleteCancel"
            width: parent.width
            label: "Cancel"
            tint: AppThemeService.textSecondary
            action: () => deleteSheet.close()
        }
    }

    SettingsProgress {
        id: deleting
        objectName: "deletingProgress"
        text: "Deleting account..."
        spinnerColor: "#ff5252"
    }
}
