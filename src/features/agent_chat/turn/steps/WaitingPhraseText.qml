import QtQuick
import Quarnhold

// Why nothing has arrived yet under a running turn: the phrase turns slow after 30 s and
// offline while the server's host does not resolve. Its timers go with it.
Item {
    id: waiting
    objectName: "waitingPhraseText"
    readonly property alias text: phrase.text

    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight

    WaitingPhrase { id: phrase }

    GatedShimmer {
        baseColor: TurnInks.shimmerStops[0]
        highlightColor: TurnInks.shimmerStops[1]
        Text {
            id: line
            objectName: "waitingPhrase"
            text: phrase.text
            font.family: "Poppins"
            font.pixelSize: 12
            font.weight: Font.Medium
            color: TurnInks.light ? "#6B6B6B" : TurnInks.faded("white", 0.7)
        }
    }
}
