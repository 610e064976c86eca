import QtQuick
import Quarnhold

// The arrow on a card's picture that steps to another take: a dark glass disc, so it reads on
// any cover, faded while there is no take that way.
Item {
    id: arrow
    property bool forward: true
    signal clicked()

    activeFocusOnTab: enabled && visible
    Accessible.role: Accessible.Button
    Accessible.name: forward ? "Next take" : "Previous take"
    Accessible.focusable: true
    Accessible.focused: activeFocus
    Accessible.onPressAction: arrow.clicked()
    Keys.onReturnPressed: arrow.clicked()
    Keys.onSpacePressed: arrow.clicked()
    ZqFocusRing { targetRadius: arrow.width / 2 }

    implicitWidth: 32
    implicitHeight: 32
    opacity: enabled ? 1 : 0.4

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(0, 0, 0, tap.pressed ? 0.6 : hover.hovered ? 0.52 : 0.42)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.45)
        Behavior on color { ColorAnimation { duration: 110 } }
    }
    MaterialIcon {
        anchors.centerIn: parent
        name: arrow.forward ? "chevron_right" : "chevron_left"
        size: 20
        color: "white"
    }
    TapHandler { id: tap; onTapped: arrow.clicked() }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
}
