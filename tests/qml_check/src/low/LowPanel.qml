import QtQuick
import QtQuick.Controls.Basic as T
import Quarnhold

// Names a high component and a high C++ type; the rest names neither.
Column {
    LowBadge { label: "HighCard" }
    HighCard { id: card }
    Text {
        text: card.title.replace(/"/g, '') + HighState.level + ' HighState'
        /* HighState { } */
    }
    T.Button { text: "Qt's own, not the high Button" }
}
