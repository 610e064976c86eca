import QtQuick
import Quarnhold

// A chat message's clock time ("9:41 AM", from chatClockTime), in the chat tiles' meta style.
// Qt 6.4 cannot ask the font for tabular figures ("tnum"); the digits keep Poppins' own widths.
Text {
    required property string clock
    // The tile's own brightness, so this piece needs no theme service.
    property bool light: true

    text: clock
    maximumLineCount: 1
    font.family: "Poppins"
    font.pixelSize: 10
    lineHeight: 1.2
    color: light ? "#78787F" : "#9B9B9B"
}
