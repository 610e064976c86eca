import QtQuick
import Quarnhold

// The secondary action: the gradient button's shape over a fixed deep blue, no busy state.
SheetGradientButton {
    objectName: "sheetSolidButton"
    solid: true
    busy: false
}
