import QtQuick

// A press that moves past a few pixels drags the window (the floating surfaces have no title
// bar); a press released in place is a tap. For the keyboard and assistive technology it is the
// surface's button: Return, Space or a screen reader's press is a left-button tap.
MouseArea {
    id: area
    objectName: "zqWindowDrag"

    signal tapped(int button)
    property string name: ""

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.focusable: true
    Accessible.onPressAction: area.tapped(Qt.LeftButton)
    Keys.onReturnPressed: area.tapped(Qt.LeftButton)
    Keys.onSpacePressed: area.tapped(Qt.LeftButton)
    ZqFocusRing {}

    property point pressedAt
    property bool dragging: false

    hoverEnabled: true
    cursorShape: Qt.PointingHandCursor

    onPressed: (mouse) => {
        pressedAt = Qt.point(mouse.x, mouse.y)
        dragging = false
    }
    onPositionChanged: (mouse) => {
        if (!pressed || dragging || !(mouse.buttons & Qt.LeftButton)) return
        if (Math.abs(mouse.x - pressedAt.x) + Math.abs(mouse.y - pressedAt.y) < 4) return
        dragging = true
        if (area.Window.window) area.Window.window.startSystemMove()
    }
    onReleased: (mouse) => {
        if (!dragging) area.tapped(mouse.button)
        dragging = false
    }
}
