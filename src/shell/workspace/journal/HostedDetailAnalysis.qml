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
            id: reading
            entryId: host.entryId
            tour: host.tour
            onAddToListRequested: (moveId, text, hint) => {
                moveWhen.moveId = moveId
                moveWhen.show(text, hint)
            }
            MoveWhenDialog {
                id: moveWhen
                property string moveId
                onPicked: (body) => reading.reading.addMoveToList(moveId, body)
            }
        }
    }
}
