import QtQuick
import Quarnhold

// The desktop home screen: one page per destination, built on its first visit and kept
// alive afterwards; only the current destination's page is shown. Unvisited destinations
// are empty placeholders whose pages never run.
Item {
    id: workspace
    objectName: "desktopWorkspace"

    DesktopWorkspaceState {
        id: visits
        current: DesktopShellController.current
    }

    // The keyboard follows the page: shown where Tab takes it, and on the page's home when the
    // page changes (from the rail, a chord or the palette alike) or its control goes.
    ZqKeyboardFocus {
        home: pages.count > visits.current ? pages.itemAt(visits.current) : null
        followsHome: true
    }

    // The page's name as a screen reader's list of headings gives it, drawn by no one: the pages
    // show their names in their own way, many not as a title.
    Item {
        objectName: "workspaceHeading"
        z: -1
        width: 1
        height: 1
        Accessible.role: Accessible.Heading
        Accessible.name: ZqDestinationTable.revision >= 0 ? ZqDestinationTable.labelOf(visits.current) : ""
    }

    Repeater {
        id: pages
        objectName: "workspacePages"
        model: 18
        delegate: Loader {
            id: slot
            required property int index
            objectName: "workspacePage_" + index
            anchors.fill: parent
            // The list only grows, so a page once loaded stays loaded. At start-up the page is
            // made after the window's first frame (the window's frame and the rail).
            active: visits.visited.indexOf(index) >= 0 && !visits.waitsForFirstFrame
            visible: index === visits.current
            enabled: visible
            asynchronous: false
            Component.onCompleted: source = visits.pageSource(index)
            // Pages that want to know their own destination declare it; the others are left alone.
            onLoaded: {
                if (item && item.hasOwnProperty("destination")) item.destination = index
                visits.pageLoaded(index)
            }
            // A page may open a neighbouring destination (the calendar and analytics do).
            Connections {
                target: slot.item
                ignoreUnknownSignals: true
                function onOpenDestination(name) {
                    const target = visits.destinationIndex(name)
                    if (target >= 0) DesktopShellController.goIndex(target)
                }
            }
        }
    }
}
