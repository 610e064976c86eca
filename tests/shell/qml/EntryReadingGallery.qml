import QtQuick
import Quarnhold

// The phone-layout reading of one entry, hosted at the size of a phone screen.
Item {
    width: 420
    height: 900
    property string entryId: "e2"
    property bool tour: false

    HostedDetailAnalysis {
        anchors.fill: parent
        entryId: parent.entryId
        tour: parent.tour
    }
}
