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
    property color rippleColor: "#22000000"
    // While true a ripple spreads from pressX/pressY, clipped to the frame's own corners.
    property bool pressed: false
    property real pressX: width / 2
    property real pressY: height / 2
    // 0..1 spread of the ripple; it fades out once the press ends.
    property real rippleSpread: 0
    readonly property real rippleReach: Math.max(Math.hypot(pressX, pressY), Math.hypot(width - pressX, pressY),
                                                  Math.hypot(pressX, height - pressY),
                                                  Math.hypot(width - pressX, height - pressY))
    readonly property real topRadius: roundTop ? radius : 0
    readonly property real bottomRadius: roundBottom ? radius : 0

    onPressedChanged: {
        if (pressed) {
            rippleFade.stop()
            ripple.opacity = 1
            rippleGrow.restart()
        } else if (ripple.opacity > 0) {
            rippleFade.restart()
        }
    }
    NumberAnimation { id: rippleGrow; target: frame; property: "rippleSpread"; from: 0; to: 1; duration: 200
                      easing.type: Easing.OutQuad }
    NumberAnimation { id: rippleFade; target: ripple; property: "opacity"; to: 0; duration: 200 }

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
    // A Canvas clip keeps the circle inside the per-corner rounding on every renderer.
    Canvas {
        id: ripple
        objectName: "tileFrameRipple"
        anchors.fill: parent
        opacity: 0
        visible: opacity > 0
        readonly property real spread: frame.rippleSpread * frame.rippleReach
        onSpreadChanged: requestPaint()
        onOpacityChanged: if (opacity === 1) requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const w = width, h = height, t = frame.topRadius, b = frame.bottomRadius
            ctx.beginPath()
            ctx.moveTo(t, 0)
            ctx.lineTo(w - t, 0)
            if (t > 0) ctx.arcTo(w, 0, w, t, t)
            ctx.lineTo(w, h - b)
            if (b > 0) ctx.arcTo(w, h, w - b, h, b)
            ctx.lineTo(b, h)
            if (b > 0) ctx.arcTo(0, h, 0, h - b, b)
            ctx.lineTo(0, t)
            if (t > 0) ctx.arcTo(0, 0, t, 0, t)
            ctx.closePath()
            ctx.clip()
            ctx.fillStyle = frame.rippleColor
            ctx.beginPath()
            ctx.arc(frame.pressX, frame.pressY, Math.max(0.5, spread), 0, 2 * Math.PI)
            ctx.fill()
        }
    }
}
