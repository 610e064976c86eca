import QtQuick
import Quarnhold

// A page that comes with its own keyboard follower after the window has been in use.
Item {
    id: probe
    width: 300
    height: 200
    property bool later: false
    // The page's field may come a moment after the page (a loader inside it).
    property bool built: true

    // The window's first page and its follower, there all along (the first-time flow's).
    ZqKeyboardFocus { home: first }
    Item { id: first; anchors.fill: parent }

    Loader {
        anchors.fill: parent
        active: probe.later
        sourceComponent: Item {
            ZqKeyboardFocus { home: page }
            Item {
                id: page
                anchors.fill: parent
                Loader {
                    active: probe.built
                    sourceComponent: TextInput { objectName: "field"; width: 200; height: 30; activeFocusOnTab: true }
                }
            }
        }
    }
}
