import QtQuick
import QtQuick.Controls
import Quarnhold

// A phone-layout screen inside a destination's pane: it gets a navigator of its own, the pane's
// size as its screen size, and the desktop content background behind it. The root page can
// never be popped, so the screen cannot close itself from inside the pane.
Item {
    id: frame
    required property string label
    required property Component screen
    objectName: "desktop-dest-" + label
    readonly property alias navigator: pages

    Rectangle {
        objectName: "framedBackground"
        anchors.fill: parent
        color: ZqDtColors.contentBg
    }

    HostedMobileScreen {
        anchors.fill: parent
        screen: Component {
            StackView {
                id: nav
                objectName: "framedNavigator"
                initialItem: frame.screen
                Component.onCompleted: pages.view = nav
                // Fades only: the phone pages open over each other without a slide.
                pushEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 } }
                pushExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 1; duration: 200 } }
                popEnter: Transition { NumberAnimation { property: "opacity"; from: 1; to: 1; duration: 200 } }
                popExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200 } }
            }
        }
    }

    // The pane's navigator as the framed pages see it: push a page, go back, never past the root.
    QtObject {
        id: pages
        property StackView view: null
        function push(component, properties) {
            return view ? view.push(component, properties || {}) : null
        }
        function back() {
            if (view && view.depth > 1) view.pop()
        }
    }
}
