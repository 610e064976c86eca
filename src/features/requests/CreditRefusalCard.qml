import QtQuick
import Quarnhold

// A turn refused for lack of credits, as a problem request on its own surface. Its controller
// is bound to the refusal by the chat (TurnGuards::bindCreditRefusal).
RequestCard {
    keyPrefix: "credits"
    size: 0
    surface: true
}
