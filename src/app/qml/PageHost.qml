import QtQuick
import QtQuick.Controls
import Quarnhold

// One page of the root stack: loads the route's component with its initial properties, or
// the placeholder when the route has no screen yet or its screen fails to load. The page on
// top holds the keyboard: what it marks with `focus` has it when the page opens. One pushed over
// another puts the keyboard on its first control (or the one it marks) if nothing of it took
// it, and is said by its title.
FocusScope {
    id: host
    objectName: "pageHost"
    focus: true
    readonly property bool pushed: StackView.index > 0
    // Once its transition is over: unless a dialog, a sheet or a popup opened meanwhile holds
    // the keyboard, which would otherwise go back to the page behind it.
    StackView.onActivated: {
        if (host.keyboardFree()) forceActiveFocus()
        if (pushed) Qt.callLater(host.sayTitle)
    }
    function keyboardFree() {
        for (let up = host.Window.activeFocusItem; up; up = up.parent)
            if (up === host.ApplicationWindow.overlay || up.objectName === "overlayLayer") return false
        return true
    }
    function sayTitle() { if (host.breadcrumb !== "") Navigation.announcer.say(host.breadcrumb) }
    Loader {
        active: host.pushed
        sourceComponent: ZqKeyboardFocus { home: host }
    }

    property int pageId: -1
    property string routeName
    property url pageSource
    property var pageProperties: ({})
    readonly property QtObject page: loader.item
    // What the page names in the title bar's breadcrumb, when it names anything.
    readonly property var shown: loader.item
    readonly property string breadcrumb: shown && shown.breadcrumb !== undefined ? String(shown.breadcrumb) : ""
    // The section the page belongs to, named before its label so the two change together.
    readonly property int breadcrumbParent: shown && shown.breadcrumbParent !== undefined
                                            ? ZqDestinationTable.indexNamed(String(shown.breadcrumbParent)) : -1
    onBreadcrumbParentChanged: DesktopShellController.setPageParent("page:" + pageId, breadcrumbParent)
    onBreadcrumbChanged: DesktopShellController.setPageLabel("page:" + pageId, breadcrumb)
    Component.onDestruction: DesktopShellController.setPageLabel("page:" + pageId, "")

    function showPlaceholder() {
        loader.setSource(Qt.resolvedUrl("PlaceholderPage.qml"), { routeName: host.routeName })
    }

    Loader {
        id: loader
        anchors.fill: parent
        focus: true
        onStatusChanged: {
            if (status === Loader.Error) {
                console.warn("[Navigator] page of", host.routeName, "failed to load; showing the placeholder")
                host.showPlaceholder()
            }
        }
    }

    Component.onCompleted: {
        if (String(pageSource) === "")
            showPlaceholder()
        else
            loader.setSource(pageSource, pageProperties)
    }
}
