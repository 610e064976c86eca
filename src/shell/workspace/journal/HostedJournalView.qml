import QtQuick
import Quarnhold

// The phone-layout journal screen inside the content area.
HostedMobileScreen {
    id: host
    objectName: "hostedJournalView"

    property var initialTab: undefined
    property bool focusComposerOnOpen: false

    screen: Component {
        JournalView {
            initialTab: host.initialTab
            focusComposerOnOpen: host.focusComposerOnOpen
        }
    }
}
