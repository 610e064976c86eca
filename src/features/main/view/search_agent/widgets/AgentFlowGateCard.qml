import QtQuick
import Quarnhold

// The card of one flow gate on its own surface; what it says and what a press does is the
// controller's.
Rectangle {
    id: root

    required property AgentFlowGateCardController gate

    objectName: gate.cardKey
    implicitWidth: 420
    implicitHeight: card.implicitHeight + 28
    radius: 14
    color: AppThemeService.cardColor
    border.color: AppThemeService.dividerColor

    RequestCard {
        id: card
        x: 14
        y: 14
        width: root.width - 28
        controller: root.gate.card
        keyPrefix: "gate"
    }
}
