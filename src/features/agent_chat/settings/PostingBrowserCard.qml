import QtQuick
import QtQuick.Layouts
import Quarnhold

// Which browser this computer posts with.
AgentSettingsCard {
    id: root
    objectName: "posting_browser_card"
    icon: "public"
    title: "Posting browser"
    subtitle: posting.sentence
    signal message(string text)

    PostingBrowserCardState {
        id: posting
        Component.onCompleted: load()
        onMessage: (text) => root.message(text)
    }

    Flow {
        visible: posting.offerGet || posting.offerSignIn || posting.offerTurnOn
        Layout.fillWidth: true
        spacing: 6
        AgentCardTextButton {
            objectName: "posting_get_browseros"
            visible: posting.offerGet
            label: "Get BrowserOS"
            primary: true
            action: () => posting.getBrowserOs()
        }
        AgentCardTextButton {
            objectName: "posting_turn_on_browseros"
            visible: posting.offerTurnOn
            label: "Turn on BrowserOS"
            primary: true
            action: () => posting.turnOn()
        }
        AgentCardTextButton {
            objectName: "posting_sign_in"
            visible: posting.offerSignIn
            label: posting.busyKeys.indexOf("signin") >= 0 ? "Opening..." : "Sign in to your accounts"
            primary: true
            enabledState: posting.busyKeys.indexOf("signin") < 0
            action: () => posting.signIn()
        }
    }

    // With BrowserOS: each avatar's own profile, its sign-in, or a profile to add.
    Text {
        objectName: "posting_avatar_note"
        visible: posting.avatarRows.length > 0
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: posting.avatarNote
        color: AppThemeService.textSecondary
        font.pixelSize: 12
    }
    Repeater {
        model: posting.avatarRows
        delegate: RowLayout {
            required property var modelData
            required property int index
            objectName: "posting_avatar_" + index
            Layout.fillWidth: true
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    Layout.fillWidth: true
                    text: modelData.name
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: AppThemeService.textPrimary
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "posting_avatar_line_" + index
                    Layout.fillWidth: true
                    text: modelData.line
                    wrapMode: Text.WordWrap
                    color: AppThemeService.textSecondary
                    font.pixelSize: 12
                }
            }
            AgentCardTextButton {
                objectName: "posting_avatar_button_" + index
                visible: modelData.button !== ""
                primary: true
                label: modelData.busy ? "Opening..." : modelData.button === "add" ? "Add profile" : "Sign in"
                enabledState: !modelData.busy
                action: () => modelData.button === "add" ? posting.addProfile(modelData.name) : posting.signInAvatar(modelData.name)
            }
        }
    }
}
