import QtQuick
import Qt5Compat.GraphicalEffects

// One box shadow as a layer effect: colour, offset and blur as the tokens give them. The
// border is left transparent so the shadow may fall outside the item. Users switch the layer off
// on the software renderer, which has no shader effects (the item would not draw at all).
DropShadow {
    property real blur: 0
    transparentBorder: true
    radius: blur
    samples: 1 + 2 * Math.min(32, Math.ceil(blur))
}
