import QtQuick

// A band at one end of a list that scrolls it while something carried is over it. It takes no
// drop, so what lies beneath still does; the carrier tells it where the pointer is, since a
// drop target that turns a drag away never hears it leave.
Item {
    id: band

    required property Flickable list
    // Pixels a tick; below 0 scrolls back.
    required property int step
    property bool across: false
    readonly property bool scrolling: ticker.running

    function follow(scenePos) {
        const at = band.mapFromItem(null, scenePos.x, scenePos.y)
        if (band.visible && band.contains(at)) {
            if (!ticker.running) ticker.start()
        } else {
            ticker.stop()
        }
    }
    function stop() { ticker.stop() }

    Timer {
        id: ticker
        interval: 16
        repeat: true
        onTriggered: {
            const l = band.list
            const most = band.across ? Math.max(0, l.contentWidth - l.width) : Math.max(0, l.contentHeight - l.height)
            const from = band.across ? l.contentX : l.contentY
            const to = Math.max(0, Math.min(most, from + band.step))
            if (to === from) return
            if (band.across) l.contentX = to
            else l.contentY = to
        }
    }
}
