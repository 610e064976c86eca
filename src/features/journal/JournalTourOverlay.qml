import QtQuick
import Quarnhold

// The journal screen's tour host: dims everything but the highlighted control, explains it in
// a bubble, and hands a tap on the control to the tour instead of the control.
Item {
    id: host
    objectName: "journalTourOverlay"

    // The tour: its step, description, circle flag and hostReady (the journal's, or another
    // screen's with the same properties).
    required property QtObject tour
    // The controls the journal's three steps highlight.
    property Item composerTarget: null
    property Item sendTarget: null
    property Item cardTarget: null
    // Other screens' steps: step name to the item it highlights; a tap on it comes out of
    // targetTapped.
    property var stepTargets: ({})
    // What a step's target is, for the keyboard and assistive technology when the step has no
    // words of its own: step name to a name.
    property var stepNames: ({})
    signal targetTapped(string step)

    readonly property Item target: tour.step === "composer" ? composerTarget
                                  : tour.step === "send" ? sendTarget
                                  : tour.step === "card" ? cardTarget
                                  : (stepTargets[tour.step] ?? null)
    property rect hole: Qt.rect(0, 0, 0, 0)
    readonly property real pad: 6

    visible: target !== null
    anchors.fill: parent

    function measure() {
        if (!target) return
        const p = target.mapToItem(host, 0, 0)
        hole = Qt.rect(p.x - pad, p.y - pad, target.width + 2 * pad, target.height + 2 * pad)
    }
    onTargetChanged: {
        measure()
        // The dim takes the pointer; the keyboard goes onto the step's target in the same way.
        if (target) Qt.callLater(() => { if (host.target) next.forceActiveFocus(Qt.OtherFocusReason) })
    }
    // The target moves with scrolling and layout; follow it while the tour shows.
    Timer { interval: 100; repeat: true; running: host.visible; onTriggered: host.measure() }

    // Taps on the dimmed part do nothing.
    MouseArea { Accessible.ignored: true; anchors.fill: parent }

    // The dim, around the hole.
    readonly property color dim: Qt.rgba(0, 0, 0, 0.7)
    Rectangle { x: 0; y: 0; width: host.width; height: Math.max(0, host.hole.y); color: host.dim }
    Rectangle { x: 0; y: host.hole.y + host.hole.height; width: host.width; height: Math.max(0, host.height - y); color: host.dim }
    Rectangle { x: 0; y: host.hole.y; width: Math.max(0, host.hole.x); height: host.hole.height; color: host.dim }
    Rectangle {
        x: host.hole.x + host.hole.width
        y: host.hole.y
        width: Math.max(0, host.width - x)
        height: host.hole.height
        color: host.dim
    }

    // The outline of the hole: a circle for the send button, else a rounded rectangle.
    Rectangle {
        objectName: "journalTourHole"
        x: host.hole.x
        y: host.hole.y
        width: host.hole.width
        height: host.hole.height
        radius: host.tour.circle ? width / 2 : 14
        color: "transparent"
        border.width: 2
        border.color: "white"
        ZqPressArea {
            id: next
            name: host.tour.description !== "" ? host.tour.description : (host.stepNames[host.tour.step] ?? "Next")
            objectName: "journalTourTarget"
            anchors.fill: parent
            // Nothing behind the dim takes a click; nothing behind it takes Tab either.
            Keys.onTabPressed: (event) => event.accepted = true
            Keys.onBacktabPressed: (event) => event.accepted = true
            onClicked: {
                if (host.tour.step === "composer") host.tour.composerTapped()
                else if (host.tour.step === "send") host.tour.sendTapped()
                else if (host.tour.step === "card") host.tour.cardTapped()
                else host.targetTapped(host.tour.step)
            }
        }
    }

    Rectangle {
        id: bubble
        // Taps on the tip do nothing.
        MouseArea { Accessible.ignored: true; anchors.fill: parent }
        objectName: "journalTourBubble"
        // A step without words is only its outline.
        visible: host.tour.description !== ""
        readonly property bool below: host.hole.y + host.hole.height + 12 + height < host.height - 80
        width: Math.min(280, host.width - 32)
        height: tip.implicitHeight + 24
        x: Math.max(16, Math.min(host.width - width - 16, host.hole.x + host.hole.width / 2 - width / 2))
        y: below ? host.hole.y + host.hole.height + 12 : host.hole.y - 12 - height
        radius: 12
        color: AppThemeService.cardColorElevated
        Text {
            id: tip
            objectName: "journalTourText"
            x: 12
            y: 12
            width: parent.width - 24
            text: host.tour.description
            wrapMode: Text.Wrap
            font.family: "Urbanist"
            font.pixelSize: 14
            color: AppThemeService.textPrimary
        }
    }

    Component.onCompleted: tour.hostReady = true
}
