import QtQuick
import Quarnhold

// Runs a phone-layout page inside the content area: the page takes the area as its screen and
// keeps no room for system bars.
Item {
    id: host
    objectName: "hostedMobileScreen"

    property Component screen: null
    readonly property size screenSize: HostedMobileScreenMetrics.screenSizeFor(width, height)
    readonly property rect padding: Qt.rect(0, 0, 0, 0)
    readonly property alias item: page.item

    Loader {
        id: page
        objectName: "hostedMobilePage"
        width: host.screenSize.width
        height: host.screenSize.height
        sourceComponent: host.screen
    }
}
