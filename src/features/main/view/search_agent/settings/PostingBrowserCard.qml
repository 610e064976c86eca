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

    PostingBrowserCardState {
        id: posting
        Component.onCompleted: load()
    }
}
