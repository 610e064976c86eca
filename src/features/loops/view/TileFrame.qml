import QtQuick

// A card's frame whose corners and sides follow its place in a stack. Qt's Rectangle rounds all
// four corners alike, so a corner that must stay square is pushed past the clip edge, and a
// border along a square edge is drawn as its own line.
Item {
    id: frame
    property bool slotted: false
    property bool flat: false
    property bool first: false
    property bool last: false
    property bool divider: false
    property bool selected: false
    property color color: "white"
    property color borderColor: "gray"
    property color accentColor: "blue"
    property real radius: 16
    // Where the divider starts: past the tile's leading mark.
    property real dividerInset: 64

    readonly property bool allSides: !slotted || selected
    readonly property bool sides: allSides || !flat
    readonly property bool topEdge: allSides || (!flat && first)
    readonly property bool bottomEdge: allSides || (!flat && last)
    readonly property bool roundTop: !flat && (!slotted || first)
    readonly property bool roundBottom: !flat && (!slotted || last)
    readonly property real lineWidth: selected ? 2 : 1
    readonly property color lineColor: selected ? accentColor : borderColor

    clip: !roundTop || !roundBottom

    Rectangle {
        id: body
        objectName: "tileFrameBody"
        readonly property real over: frame.radius + frame.lineWidth
        x: 0
        width: frame.width
        y: frame.roundTop ? 0 : -over
        height: frame.height + (frame.roundTop ? 0 : over) + (frame.roundBottom ? 0 : over)
        radius: frame.flat ? 0 : frame.radius
        color: frame.color
        border.width: frame.sides ? frame.lineWidth : 0
        border.color: frame.lineColor
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    Rectangle {
        visible: frame.topEdge && !frame.roundTop
        width: frame.width; height: frame.lineWidth
        color: frame.lineColor
    }
    Rectangle {
        visible: frame.bottomEdge && !frame.roundBottom
        y: frame.height - height
        width: frame.width; height: frame.lineWidth
        color: frame.lineColor
    }
    Rectangle {
        objectName: "tileFrameDivider"
        visible: frame.divider && !frame.topEdge
        x: frame.dividerInset
        width: Math.max(0, frame.width - x)
        height: 1
        color: frame.borderColor
    }
}
