import QtQuick
import Quarnhold

// The phone-layout journal screen, hosted at the size of a phone screen.
Item {
    width: 420
    height: 900
    property var initialTab: 0

    HostedJournalView {
        anchors.fill: parent
        initialTab: parent.initialTab
    }
}
