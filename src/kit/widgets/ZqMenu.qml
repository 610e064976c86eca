import QtQuick
import QtQuick.Templates as T
import Quarnhold

// The app's one kind of menu: Qt's menu, so a screen reader reads a menu named `name` whose
// entries (ZqMenuItem) are menu items, where a popup of buttons reads as a dialog. The arrows
// go round its entries; opened from the keyboard (Return on its button, Shift+F10, the Menu
// key), the first entry takes the keyboard (ZqKeyboardFocus), as in any menu.
T.Menu {
    id: menu
    objectName: "zqMenu"
    property string name
    default property alias menuContent: column.data
    readonly property PopupNode node: PopupNode { popup: menu; name: menu.name }

    title: name
    focus: true
    padding: 4
    implicitWidth: 200
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    // Opens where it fits: kept inside the window, shifted or flipped where it would run past it.
    margins: 8
    background: Rectangle {
        radius: 8
        color: ZqDtColors.elevatedBg
        border.width: 1
        border.color: ZqDtColors.borderStrong
    }
    // Qt's menu takes what is added to its content item after it is made (a Repeater's rows)
    // into its own list of entries, and those take no clicks; the entries sit one level down.
    contentItem: Item {
        implicitWidth: column.implicitWidth
        implicitHeight: column.implicitHeight
        Column {
            id: column
            width: parent.width
            // Qt's chain stays inside a popup, so the next stop is the next entry, and round.
            Keys.onDownPressed: Window.activeFocusItem.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onUpPressed: Window.activeFocusItem.nextItemInFocusChain(false).forceActiveFocus(Qt.TabFocusReason)
        }
    }
}
