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
            label: posting.busyKey === "signin" ? "Opening..." : "Sign in to your accounts"
            primary: true
            enabledState: posting.busyKey !== "signin"
            action: () => posting.signIn()
        }
    }
}
