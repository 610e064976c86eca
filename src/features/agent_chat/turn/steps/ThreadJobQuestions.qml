import QtQuick
import Quarnhold

// Questions that background runs writing into this thread wait on, answered in place, oldest
// first. Draws nothing while there are none.
Column {
    id: root

    required property string threadId
    // Card ids whose question a gate of the thread already shows.
    property var drawn: []
    readonly property int count: view.count

    spacing: 10
    visible: view.count > 0

    ThreadJobQuestionsView {
        id: view
        threadId: root.threadId
        drawn: root.drawn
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
