import QtQuick
import QtQuick.Controls
import Quarnhold

// The message of one MessageHost: its own component when it names one, else a plain card.
// It rises from below on arrival and can be swiped away sideways when its style allows.
Item {
    id: bar
    // A MessageHost.
    property QtObject host
    // The width a card may take (the window less the message's side margins).
    property real availableWidth: 420

    readonly property var style: host ? host.style : ({})
    readonly property real bottomInset: style.bottomInset !== undefined ? style.bottomInset : 96
    readonly property real horizontalMargin: style.horizontalMargin !== undefined ? style.horizontalMargin : 0

    // The open dialog's box in the parent's coordinates (empty when none): the message moves
    // below it, else above it, so it never covers the dialog's buttons.
    property rect avoid: Qt.rect(0, 0, 0, 0)
    // A popup over the window draws the messages itself (PopupMessages); this bar, under it, is empty.
    property bool standAside: false
    readonly property real placedInset: {
        const area = parent ? parent.height : 0
        const own = height
        if (avoid.width <= 0 || avoid.height <= 0 || area <= 0)
            return bottomInset
        const top = area - bottomInset - own
        const left = parent.width / 2 - width / 2
        if (top >= avoid.y + avoid.height || top + own <= avoid.y
                || left >= avoid.x + avoid.width || left + width <= avoid.x)
            return bottomInset
        const gap = 12
        const below = avoid.y + avoid.height + gap
        if (below + own <= area - gap)
            return area - below - own
        const above = avoid.y - gap - own
        if (above >= gap)
            return area - above - own
        return bottomInset
    }

    visible: host !== null && host.showing && !standAside
    width: content.width
    height: content.height

    // The message loaded and not drawn yet: the host counts its time from the frame that
    // first draws it.
    property int undrawn: 0
    Connections {
        target: bar.undrawn !== 0 ? bar.Window.window : null
        function onAfterAnimating() {
            const serial = bar.undrawn
            bar.undrawn = 0
            if (bar.host && bar.visible)
                bar.host.drawn(serial)
        }
    }

    Loader {
        id: content
        objectName: bar.objectName + "Content"
        active: bar.visible
        // A replacement message (new serial) is loaded afresh.
        property int serial: bar.host ? bar.host.serial : 0
        onSerialChanged: load()
        onActiveChanged: load()
        function load() {
            if (!active)
                return
            if (bar.Window.window && bar.Window.window.visible) {
                bar.undrawn = bar.host.serial
                bar.host.willDraw(bar.host.serial)
            }
            x = 0
            if (bar.host.source.toString() !== "")
                setSource(bar.host.source, bar.host.initialProperties)
            else
                sourceComponent = card
            rise.restart()
        }
        onLoaded: {
            if (item.hasOwnProperty("availableWidth"))
                item.availableWidth = Qt.binding(() => bar.availableWidth)
        }

        transform: Translate { id: lift; y: 0 }

        Connections {
            target: content.item
            ignoreUnknownSignals: true
            // Later: hiding the message destroys the card that is still emitting.
            function onActionTapped() { Qt.callLater(() => bar.host.triggerAction()) }
        }
    }

    NumberAnimation {
        id: rise
        target: lift
        property: "y"
        from: bar.height + bar.bottomInset
        to: 0
        duration: bar.style.entryMs !== undefined ? bar.style.entryMs : 250
        easing.type: Easing.OutCirc
    }

    DragHandler {
        id: drag
        enabled: bar.style.swipeToDismiss === true
        target: content
        yAxis.enabled: false
        onActiveChanged: {
            if (active)
                return
            if (Math.abs(content.x) > bar.width * 0.3)
                bar.host.dismiss()
            else
                settle.start()
        }
    }
    NumberAnimation { id: settle; target: content; property: "x"; to: 0; duration: 150 }

    Component {
        id: card
        Rectangle {
            id: plain
            objectName: bar.objectName + "Card"
            width: 420
            height: column.implicitHeight + 24
            radius: 14
            // A caller's background (red for failures, orange for tips) replaces the default
            // look, border included; its text colour, when given, goes with it.
            readonly property bool styled: bar.style.background !== undefined
            readonly property color ink: bar.style.textColor !== undefined ? bar.style.textColor : "white"
            color: styled ? bar.style.background : "#101d2b"
            border.color: styled ? Qt.darker(color, 1.2) : "#5dade2"

            Column {
                id: column
                anchors.left: parent.left
                anchors.right: action.left
                anchors.verticalCenter: parent.verticalCenter
                anchors.margins: 14
                spacing: 4
                Text {
                    objectName: bar.objectName + "Title"
                    visible: text !== ""
                    text: bar.host ? bar.host.title : ""
                    color: plain.ink
                    font.pixelSize: 14
                    font.bold: true
                }
                Text {
                    objectName: bar.objectName + "Text"
                    width: parent.width
                    text: bar.host ? bar.host.text : ""
                    color: plain.ink
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }
            AppPushButton {
                id: action
                objectName: bar.objectName + "Action"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                visible: text !== ""
                width: visible ? implicitWidth : 0
                text: bar.host ? bar.host.actionLabel : ""
                flat: true
                onClicked: bar.host.triggerAction()
            }
        }
    }
}
