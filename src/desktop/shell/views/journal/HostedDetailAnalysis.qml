import QtQuick
import Quarnhold

// The phone-layout reading of one entry inside the content area.
HostedMobileScreen {
    id: host
    objectName: "hostedDetailAnalysis"

    required property string entryId
    property bool tour: false

    screen: Component {
        DetailAnalysis {
            entryId: host.entryId
            tour: host.tour
        }
    }
}
