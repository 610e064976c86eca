import QtQuick

// The window's live region: everything its announcer says becomes a notification node that
// shows itself, which a screen reader on this desktop speaks without moving the keyboard.
// One node at a time; the one before is destroyed, never hidden: some readers speak a
// notification again when it hides.
Item {
    id: region
    objectName: "zqLiveRegion"
    // Anything with a said(text) signal: Navigation.announcer in the app.
    required property QtObject announcer
    property Item current: null
    // How long a thing said stays in the tree after it was told (ms).
    property int keptFor: 10000

    width: 1
    height: 1

    function say(text) {
        const before = current
        current = utterance.createObject(region, { words: text })
        // Shown after it exists: the showing change is what gets spoken.
        current.visible = true
        if (before)
            before.destroy()
    }

    Connections {
        target: region.announcer
        function onSaid(text) { region.say(text) }
    }

    Component {
        id: utterance
        Item {
            objectName: "zqUtterance"
            // Not `text`: nothing is drawn, and what reads the screen's texts must not find it.
            property string words
            visible: false
            width: 1
            height: 1
            Accessible.role: Accessible.Notification
            Accessible.name: words
            // Told as it showed; kept on the bus long after, it reads as news that never went
            // (an old one met through sign-in). It goes, never hidden, once it has been heard.
            Timer { interval: region.keptFor; running: true; onTriggered: parent.destroy() }
        }
    }
}
