import QtQuick
import Quarnhold

// A 600 × 800 phone page: the menu button in its top bar, the top menu drawer and the floating
// assistant button over the page.
Item {
    id: page
    width: 600
    height: 800

    property string selected: ""
    property string lastItem: ""

    CommonTopMenuButton {
        x: 16
        y: 16
        onTapped: drawer.open()
    }

    FloatingAIAssistantButton {}

    CommonTopMenuDrawer {
        id: drawer
        selected: page.selected
        onItemSelected: item => page.lastItem = item
    }
}
