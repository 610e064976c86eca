import QtQuick
import QtQuick.Controls

// One page of the root stack: loads the route's component with its initial properties, or
// the placeholder when the route has no screen yet or its screen fails to load.
Item {
    id: host
    objectName: "pageHost"

    property int pageId: -1
    property string routeName
    property url pageSource
    property var pageProperties: ({})
    readonly property Item page: loader.item

    Loader {
        id: loader
        anchors.fill: parent
        onStatusChanged: {
            if (status === Loader.Error) {
                console.warn("[Navigator] page of", host.routeName, "failed to load; showing the placeholder")
                sourceComponent = placeholder
            }
        }
    }

    Component.onCompleted: {
        if (pageSource.toString() === "")
            loader.sourceComponent = placeholder
        else
            loader.setSource(pageSource, pageProperties)
    }

    Component {
        id: placeholder
        PlaceholderPage {
            routeName: host.routeName
        }
    }
}
