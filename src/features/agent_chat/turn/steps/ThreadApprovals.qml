import QtQuick
import Quarnhold

// The device asks of a thread within one turn's window, oldest first, each a full request
// card on its own surface. Draws nothing while there are none.
Column {
    id: root

    required property string threadId
    property bool waitingOnly: false
    property bool liveTurnHere: false
    // Dates, or null for no bound.
    property var after: null
    property var before: null
    readonly property int count: view.count

    spacing: 10
    visible: view.count > 0

    ThreadApprovalsView {
        id: view
        threadId: root.threadId
        waitingOnly: root.waitingOnly
        liveTurnHere: root.liveTurnHere
        after: root.after
        before: root.before
    }

    Repeater {
        model: view.cards
        delegate: Item {
            id: row
            required property string cardKey
            required property RequestCardController controller
            objectName: cardKey
            width: root.width
            height: card.implicitHeight
            RequestCard {
                id: card
                width: row.width
                controller: row.controller
                keyPrefix: "approval"
                surface: true
            }
        }
    }
}
