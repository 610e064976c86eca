import QtQuick
import Quarnhold

// The card of one flow gate on its own surface; what it says and what a press does is the
// controller's.
Item {
    id: root

    required property AgentFlowGateCardController gate

    objectName: gate.cardKey
    implicitWidth: 420
    implicitHeight: card.implicitHeight

    RequestCard {
        id: card
        width: root.width
        controller: root.gate.card
        keyPrefix: "gate"
        surface: true
    }
}
