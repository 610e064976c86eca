import QtQuick
import QtQuick.Controls
import Quarnhold

// A sheet for the settings pages, not dragged away: a dialog in the middle of a desktop-wide
// window, a bottom sheet (top corners rounded) in a narrow one. It closes only through its own
// buttons (or Escape when allowed). The keyboard opens on its first control, Tab and Shift+Tab
// go round its controls, and closing gives the keyboard back to the control that opened it.
Popup {
    id: sheet
    focus: true
    default property alias content: body.data
    property bool escapeCloses: true
    property Item opener: null
    // What the sheet is, and what it asks, for a screen reader.
    property string title: ""
    property string description: ""
    PopupNode { popup: sheet; name: sheet.title; description: sheet.description }

    // The sheet's controls in reading order: those Tab reaches and that are shown.
    function stops() {
        const found = []
        const visit = (item) => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!child.visible || !child.enabled) continue
                if (child.activeFocusOnTab) found.push(child)
                else visit(child)
            }
        }
        visit(body)
        return found
    }
    function step(by) {
        const all = stops()
        if (all.length === 0) return
        let at = -1
        for (let i = 0; i < all.length; ++i)
            if (all[i].activeFocus) at = i
        const next = at < 0 ? (by > 0 ? 0 : all.length - 1) : (at + by + all.length) % all.length
        all[next].forceActiveFocus(by > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
    onAboutToShow: opener = body.Window.activeFocusItem
    onOpened: step(1)
    // As it starts to fade: a sheet on its way out holds no keyboard, which would go to the
    // page's first control meanwhile and be read out.
    onAboutToHide: if (opener && opener.visible) opener.forceActiveFocus(Qt.OtherFocusReason)
    onClosed: {
        if (opener && opener.visible && !opener.activeFocus) opener.forceActiveFocus(Qt.OtherFocusReason)
        opener = null
    }
    readonly property bool centred: parent ? parent.width >= 700 : false

    parent: Overlay.overlay
    width: parent ? Math.min(parent.width - (centred ? 48 : 0), centred ? 480 : 640) : 640
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? (centred ? Math.round((parent.height - height) / 2) : parent.height - height) : 0
    modal: true
    dim: true
    padding: 24
    topPadding: 28
    closePolicy: escapeCloses ? Popup.CloseOnEscape : Popup.NoAutoClose
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 } }
    background: Rectangle {
        radius: 24
        color: AppThemeService.sheetBackground
        border.width: 1
        border.color: AppThemeService.cardBorderColor
        // Square bottom corners where it meets the window's edge.
        Rectangle {
            visible: !sheet.centred
            anchors.bottom: parent.bottom
            width: parent.width
            height: 24
            color: parent.color
        }
    }
    contentItem: Column {
        id: body
        spacing: 14
        Keys.onTabPressed: sheet.step(1)
        Keys.onBacktabPressed: sheet.step(-1)
    }
}
