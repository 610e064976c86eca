import QtQuick
import QtQuick.Controls
import Quarnhold

// The settings page: account pages, app settings with the appearance and theme choices, the
// legal links and the one sign-out. Pages it opens are pushed on its own stack with a fade.
Item {
    id: page
    objectName: "settingsView"
    // The workspace tells each page which destination it is.
    property int destination: -1
    readonly property bool light: AppThemeService.isLightMode
    readonly property color primaryText: light ? "#1a1a2e" : "white"
    readonly property color secondaryText: light ? "#6b6b6b" : Qt.rgba(1, 1, 1, 0.7)
    // oceanBlue, rosePink, warmAmber
    readonly property var swatches: [Qt.rgba(0x4a / 255, 0x9b / 255, 0xd9 / 255, 1), Qt.rgba(0xd4 / 255, 0x78 / 255, 0x9c / 255, 1),
                                     Qt.rgba(0xd4 / 255, 0x94 / 255, 0x4a / 255, 1)]
    readonly property color mutedBorder: light ? Qt.rgba(0x78 / 255, 0x78 / 255, 0x7f / 255, 0.3) : Qt.rgba(0x9b / 255, 0x9b / 255, 0x9b / 255, 0.3)

    SettingsController {
        id: controller
        objectName: "settingsController"
        Component.onCompleted: start()
    }

    Rectangle {
        anchors.fill: parent
        color: ZqDtColors.contentBg
    }

    StackView {
        id: stack
        objectName: "settingsStack"
        anchors.fill: parent
        initialItem: home
        // The page that comes in is shown at once and the one on top fades: a page drawn
        // transparent holds no keyboard, which would go to the page going out meanwhile.
        pushEnter: Transition { PropertyAction { property: "opacity"; value: 1 } }
        pushExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200 } }
        popEnter: Transition { PropertyAction { property: "opacity"; value: 1 } }
        popExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200 } }
    }

    // The keyboard goes onto a page as it opens, and back to the row that opened it when it
    // closes: left on the hidden page beneath, a screen reader reads what is no longer shown.
    property var openers: []
    // At once, in the same turn as the push or pop: the page going out loses the keyboard, and
    // whatever takes it meanwhile is read out.
    function open(component) {
        openers.push(page.Window.activeFocusItem)
        const shown = stack.push(component)
        if (shown && shown.takesKeyboardItself === true) return
        const first = shown ? shown.nextItemInFocusChain(true) : null
        let inside = first
        while (inside && inside !== shown) inside = inside.parent
        if (inside) first.forceActiveFocus(Qt.TabFocusReason)
    }
    function back() {
        stack.pop()
        const row = openers.pop()
        if (row && row.visible) row.forceActiveFocus(Qt.OtherFocusReason)
    }
    function faded(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    // An arrow on a radio group's choice `at`: the keyboard on the next choice round, taken.
    function stepChoice(event, choices, at) {
        const by = event.key === Qt.Key_Left || event.key === Qt.Key_Up ? -1
                 : event.key === Qt.Key_Right || event.key === Qt.Key_Down ? 1 : 0
        event.accepted = by !== 0
        const next = by !== 0 ? choices.itemAt((at + by + choices.count) % choices.count) : null
        if (!next) return
        next.press.forceActiveFocus(Qt.TabFocusReason)
        next.press.action()
    }

    Component { id: accountPage; AccountSettings { onBack: page.back() } }
    Component { id: blockedPage; BlockedPeopleScreen { onBack: page.back() } }
    Component { id: standingPage; YourStandingScreen { onBack: page.back() } }
    Component { id: preferencesPage; Preferencesscreen { onCloseRequested: page.back() } }
    Component { id: healthPage; HealthDashboardView { onBack: page.back() } }
    Component { id: earningsPage; ReferralScreen { onBack: page.back() } }
    Component { id: videoReviewsPage; VideoReviewsScreen { onBack: page.back() } }
    Component { id: callsPage; PhoneCallsScreen { onBack: page.back() } }

    Component {
        id: home
        Item {
            Text {
                id: heading
                objectName: "settingsTitle"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                width: parent.width
                height: 60
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: "Settings"
                font.family: ZqDtText.title.family
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: page.primaryText
            }
            Flickable {
                id: scroller
                objectName: "settingsScroller"
                anchors.top: heading.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                contentHeight: column.implicitHeight + 32
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ZqScrollBar {}

                Column {
                    id: column
                    x: Math.max(16, (parent.width - 720) / 2)
                    y: 16
                    width: Math.min(720, parent.width - 32)
                    spacing: 16

                    // Takes no space without an update service.
                    AppUpdateCard { width: parent.width }

                    SettingsCard {
                        width: parent.width
                        heading: "Account"
                        SettingsRow {
                            objectName: "settingsMyAccount"
                            title: "My Account"
                            glyph: "person_outline"
                            action: () => page.open(accountPage)
                        }
                        SettingsRow {
                            objectName: "settingsConnections"
                            title: "Connections"
                            glyph: "hub"
                            iconColor: "#00d4ff"
                            action: () => Navigation.push("/connections")
                        }
                        SettingsRow {
                            objectName: "settingsAvatars"
                            title: "My Avatars"
                            glyph: "face"
                            action: () => Navigation.push("/avatars")
                        }
                        SettingsRow {
                            objectName: "settingsWatchFace"
                            visible: controller.watchFaceAvailable
                            title: "Add Companion face to Apple Watch"
                            glyph: "watch"
                            iconColor: "#00d4ff"
                            showArrow: false
                            action: () => controller.addWatchFace()
                        }
                        SettingsRow {
                            objectName: "settingsVideoReviews"
                            title: "Video Reviews"
                            glyph: "video_settings"
                            action: () => page.open(videoReviewsPage)
                        }
                        SettingsRow {
                            objectName: "settingsStanding"
                            title: "Your standing"
                            glyph: "verified_user"
                            action: () => page.open(standingPage)
                        }
                        SettingsRow {
                            objectName: "settingsEarnings"
                            title: "Earnings & Sales"
                            glyph: "account_balance_wallet"
                            iconColor: "#00d4ff"
                            divider: false
                            action: () => page.open(earningsPage)
                        }
                    }

                    SettingsCard {
                        width: parent.width
                        heading: "App Settings"
                        SettingsRow {
                            objectName: "settingsNotifications"
                            title: "AI Notifications"
                            glyph: "notifications"
                            action: () => Navigation.push("/notification-history")
                        }
                        SettingsRow {
                            objectName: "settingsPhoneCalls"
                            title: "Phone calls"
                            glyph: "phone"
                            action: () => page.open(callsPage)
                        }
                        SettingsRow {
                            objectName: "settingsBlocked"
                            title: "Blocked people"
                            glyph: "block"
                            action: () => page.open(blockedPage)
                        }
                        SettingsRow {
                            objectName: "settingsPreferences"
                            title: "Preferences"
                            glyph: "tune"
                            action: () => page.open(preferencesPage)
                        }
                        SettingsRow {
                            objectName: "settingsHealth"
                            visible: controller.healthListed
                            title: "Apple Health"
                            glyph: "favorite_border"
                            action: () => page.open(healthPage)
                        }
                        SettingsRow {
                            objectName: "settingsLockJournal"
                            title: "Lock Journal"
                            subtitle: controller.lockJournalSubtitle
                            glyph: "fingerprint"
                            trailing: Component {
                                ZqSwitch {
                                    accessibleName: "Lock Journal"
                                    Accessible.description: controller.lockJournalSubtitle
                                    objectName: "lockJournalSwitch"
                                    enabled: controller.lockAvailable
                                    checked: controller.lockEnabled
                                    onToggled: value => controller.setLockEnabled(value)
                                }
                            }
                        }
                        SettingsRow {
                            objectName: "settingsShowHidden"
                            title: "Show Hidden Entries"
                            subtitle: "Until you close the app"
                            glyph: "visibility_off"
                            trailing: Component {
                                ZqSwitch {
                                    accessibleName: "Show Hidden Entries"
                                    Accessible.description: "Until you close the app"
                                    objectName: "showHiddenSwitch"
                                    checked: controller.revealHidden
                                    onToggled: value => controller.setRevealHidden(value)
                                }
                            }
                        }
                        SettingsRow {
                            objectName: "settingsPostReviews"
                            title: "Post Reviews"
                            glyph: "fact_check"
                            trailing: Component {
                                ZqSwitch {
                                    accessibleName: "Post Reviews"
                                    objectName: "postReviewSwitch"
                                    checked: controller.postReviewRequired
                                    onToggled: value => controller.setPostReview(value)
                                }
                            }
                        }
                        SettingsRow {
                            objectName: "settingsAppearance"
                            title: "Appearance"
                            groupsChoices: true
                            glyph: page.light ? "light_mode" : "dark_mode"
                            trailing: Component {
                                Rectangle {
                                    objectName: "brightnessSelector"
                                    implicitWidth: chips.implicitWidth + 6
                                    implicitHeight: 36
                                    radius: 20
                                    color: page.light ? AppThemeService.cardColor : Qt.rgba(0.26, 0.26, 0.26, 0.5)
                                    border.width: page.light ? 1 : 0
                                    border.color: AppThemeService.dividerColor
                                    Row {
                                        id: chips
                                        x: 3
                                        y: 3
                                        Repeater {
                                            id: brightnessChoices
                                            model: controller.brightnessOrder()
                                            delegate: Rectangle {
                                                id: brightnessChip
                                                required property int modelData
                                                required property int index
                                                readonly property Item press: brightnessPress
                                                readonly property bool chosen: AppThemeService.brightnessMode === modelData
                                                objectName: "brightnessChip_" + ["dark", "light", "system"][modelData]
                                                width: 40
                                                height: 30
                                                radius: 15
                                                color: chosen ? page.faded(page.swatches[AppThemeService.colorTheme], 0.9) : "transparent"
                                                Behavior on color { ColorAnimation { duration: 200 } }
                                                ZqGlyph {
                                                    anchors.centerIn: parent
                                                    name: ["dark_mode", "light_mode", "phone_android"][modelData]
                                                    size: 18
                                                    color: parent.chosen ? "white" : page.secondaryText
                                                }
                                                ZqHoverable {
                                                    id: brightnessPress
                                                    accessibleName: ["Dark", "Light", "System"][parent.modelData]
                                                    accessibleRole: Accessible.RadioButton
                                                    checkable: true
                                                    checked: parent.chosen
                                                    anchors.fill: parent
                                                    radius: 15
                                                    action: () => AppThemeService.brightnessMode = brightnessChip.modelData
                                                    // A radio group: the arrows move to the next choice and take it.
                                                    Keys.onPressed: (event) => page.stepChoice(event, brightnessChoices, brightnessChip.index)
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                        SettingsRow {
                            objectName: "settingsTheme"
                            title: "Theme"
                            groupsChoices: true
                            glyph: "palette"
                            divider: false
                            trailing: Component {
                                Row {
                                    objectName: "themeSelector"
                                    spacing: 12
                                    Repeater {
                                        id: themeChoices
                                        model: 3
                                        delegate: Rectangle {
                                            id: themeSwatch
                                            required property int index
                                            readonly property Item press: themePress
                                            readonly property bool chosen: AppThemeService.colorTheme === index
                                            objectName: "themeSwatch_" + index
                                            width: 32
                                            height: 32
                                            radius: 16
                                            gradient: Gradient {
                                                orientation: Gradient.Vertical
                                                GradientStop { position: 0; color: page.faded(page.swatches[index], 0.6) }
                                                GradientStop { position: 1; color: page.swatches[index] }
                                            }
                                            border.width: chosen ? 2.5 : 1
                                            border.color: chosen ? page.primaryText
                                                                 : page.mutedBorder
                                            ZqGlyph {
                                                anchors.centerIn: parent
                                                visible: parent.chosen
                                                name: "check"
                                                size: 16
                                                color: "white"
                                            }
                                            ZqHoverable {
                                                id: themePress
                                                accessibleName: ["Ocean blue", "Rose pink", "Warm amber"][parent.index]
                                                accessibleRole: Accessible.RadioButton
                                                checkable: true
                                                checked: parent.chosen
                                                anchors.fill: parent
                                                radius: 16
                                                hoverColor: "transparent"
                                                action: () => AppThemeService.colorTheme = themeSwatch.index
                                                Keys.onPressed: (event) => page.stepChoice(event, themeChoices, themeSwatch.index)
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }

                    SettingsCard {
                        width: parent.width
                        heading: "Legal & Support"
                        SettingsRow {
                            objectName: "settingsPrivacy"
                            title: "Privacy & Security"
                            glyph: "privacy_tip"
                            action: () => controller.openLink("/privacy")
                        }
                        SettingsRow {
                            objectName: "settingsTerms"
                            title: "Terms of Use"
                            glyph: "description"
                            action: () => controller.openLink("/terms")
                        }
                        SettingsRow {
                            objectName: "settingsLogout"
                            title: "Log out"
                            glyph: "logout"
                            iconColor: "#ff5252"
                            titleColor: "#ff5252"
                            showArrow: false
                            divider: false
                            action: () => logoutSheet.open()
                        }
                    }
                }
            }
        }
    }

    SettingsSheet {
        id: logoutSheet
        objectName: "logoutSheet"
        title: "Log out"
        description: logoutNote.text
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            radius: 32
            color: Qt.rgba(1, 0, 0, 0.1)
            border.width: 1
            border.color: Qt.rgba(1, 0, 0, 0.3)
            ZqGlyph {
                anchors.centerIn: parent
                name: "logout"
                size: 32
                color: "#ff5252"
            }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Please confirm"
            Accessible.role: Accessible.Heading
            Accessible.name: text
            font.family: ZqDtText.title.family
            font.pixelSize: 20
            font.weight: Font.Bold
            color: page.primaryText
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 3
            id: logoutNote
            objectName: "logoutText"
            text: controller.logoutText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.family: ZqDtText.body.family
            font.pixelSize: 14
            color: page.secondaryText
        }
        ZqHoverable {
            accessibleName: "Save & Log out"
            objectName: "logoutConfirm"
            width: parent.width
            height: 56
            radius: 12
            action: () => { logoutSheet.close(); progress.open(); controller.signOut() }
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Qt.rgba(1, 0, 0, 0.1)
            }
            Text {
                anchors.centerIn: parent
                text: "Save & Log out"
                font.family: ZqDtText.body.family
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: "#ff5252"
            }
        }
        ZqHoverable {
            accessibleName: "Don't log out"
            objectName: "logoutCancel"
            width: parent.width
            height: 56
            radius: 12
            action: () => logoutSheet.close()
            Text {
                anchors.centerIn: parent
                text: "Don't log out"
                font.family: ZqDtText.body.family
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: page.primaryText
            }
        }
    }

    SettingsProgress {
        id: progress
        objectName: "logoutProgress"
        text: controller.signOutText
    }
    // The last changes could not reach the server: the person waits again or keeps them here.
    Popup {
        id: unsentQuestion
        objectName: "logoutUnsentQuestion"
        PopupNode { popup: unsentQuestion; name: "Log out"; description: controller.unsentQuestion }
        parent: Overlay.overlay
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        width: 420
        modal: true
        dim: true
        padding: 24
        closePolicy: Popup.NoAutoClose
        visible: controller.unsentWaiting > 0
        background: Rectangle { radius: 16; color: page.light ? "white" : "#212121" }
        contentItem: Column {
            spacing: 16
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: controller.unsentQuestion
                font.family: ZqDtText.body.family
                font.pixelSize: 15
                color: page.primaryText
            }
            ZqHoverable {
                accessibleName: "Keep waiting"
                objectName: "logoutKeepWaiting"
                width: parent.width
                height: 48
                radius: 12
                action: () => controller.answerUnsent(true)
                Text {
                    anchors.centerIn: parent
                    text: "Keep waiting"
                    font.family: ZqDtText.body.family
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: page.primaryText
                }
            }
            ZqHoverable {
                accessibleName: "Keep them on this computer"
                objectName: "logoutKeepHere"
                width: parent.width
                height: 48
                radius: 12
                action: () => controller.answerUnsent(false)
                Text {
                    anchors.centerIn: parent
                    text: "Keep them on this computer"
                    font.family: ZqDtText.body.family
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: "#ff5252"
                }
            }
        }
    }
    Connections {
        target: controller
        function onSignOutFinished() { progress.close() }
    }
}
