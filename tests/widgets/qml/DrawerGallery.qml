import QtQuick
import Quarnhold

// A phone page with the top menu drawer open over it; the host's own item is Settings.
Rectangle {
    width: 420
    height: 860
    color: AppThemeService.scaffoldBackground

    ThemedBackground {}

    CommonTopMenuDrawer {
        id: drawer
        selected: "settings"
        // Opened once the page is in its window.
        Component.onCompleted: Qt.callLater(open)
    }
}
