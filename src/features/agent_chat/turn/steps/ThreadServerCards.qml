import QtQuick
import Quarnhold

// The approvals the server holds for a thread within one turn's window, oldest first, each a
// gate card that follows its record. Draws nothing while there are none.
Column {
    id: root

    required property string threadId
    property bool waitingOnly: false
    // Dates, or null for no bound.
    property var after: null
    property var before: null
    // Approval ids drawn elsewhere in the thread.
    property var drawn: []
    // The thread's standing-permission records, drawn with its server approvals.
    property var records: []
    readonly property int count: view.count

    spacing: 10
    visible: view.count > 0

    ThreadServerCardsView {
        id: view
        threadId: root.threadId
        waitingOnly: root.waitingOnly
        after: root.after
        before: root.before
        drawn: root.drawn
        records: root.records
    }

    Repeater {
        model: view.cards
        delegate: Item {
            id: row
            required property string cardKey
            required property AgentFlowGateCardController gate
            objectName: cardKey
            width: root.width
            height: gateCard.implicitHeight
            AgentFlowGateCard {
                id: gateCard
                width: row.width
                gate: row.gate
            }
        }
    }
}
