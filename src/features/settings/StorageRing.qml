import QtQuick
import Quarnhold

// The ring chart of the storage card: one section per category, a hole in the middle and a
// small gap between sections; titles of 5 % and more sit on their sections.
Item {
    id: ring
    property var sections: []   // [{value, color, title}]
    property real radius: 48
    property real hole: 28
    implicitWidth: 2 * radius + 8
    implicitHeight: 2 * radius + 8

    onSectionsChanged: canvas.requestPaint()

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const cx = width / 2, cy = height / 2
            const total = ring.sections.reduce((s, x) => s + x.value, 0)
            if (total <= 0) return
            const gap = 2 / ring.radius
            let start = -Math.PI / 2
            for (const s of ring.sections) {
                const sweep = s.value / total * 2 * Math.PI
                if (sweep > gap) {
                    ctx.beginPath()
                    ctx.arc(cx, cy, ring.radius, start + gap / 2, start + sweep - gap / 2, false)
                    ctx.arc(cx, cy, ring.hole, start + sweep - gap / 2, start + gap / 2, true)
                    ctx.closePath()
                    ctx.fillStyle = s.color
                    ctx.fill()
                }
                if (s.title !== "") {
                    const mid = start + sweep / 2, r = (ring.radius + ring.hole) / 2
                    ctx.fillStyle = "white"
                    ctx.font = "600 10px Poppins"
                    ctx.textAlign = "center"
                    ctx.textBaseline = "middle"
                    ctx.fillText(s.title, cx + r * Math.cos(mid), cy + r * Math.sin(mid))
                }
                start += sweep
            }
        }
    }
}
