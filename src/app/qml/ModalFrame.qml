import QtQuick
import Quarnhold

// One dialog or bottom sheet of Navigation.modals over its barrier; the keyboard goes round in it.
ZqTabRound {
    id: frame
    objectName: "modalFrame"

    required property int modalId
    required property int index
    required property string kind
    required property url source
    required property var initialProperties
    required property bool dismissible
    required property var style

    anchors.fill: parent

    // A dialog that names what it shows names it in the title bar's breadcrumb.
    readonly property var shown: content.item
    // The box the dialog or sheet takes, which messages keep clear of.
    readonly property Item body: content
    readonly property string breadcrumb: shown && shown.breadcrumb !== undefined ? String(shown.breadcrumb) : ""
    // The section the page belongs to, named before its label so the two change together.
    readonly property int breadcrumbParent: shown && shown.breadcrumbParent !== undefined
                                            ? ZqDestinationTable.indexNamed(String(shown.breadcrumbParent)) : -1
    onBreadcrumbParentChanged: DesktopShellController.setPageParent("modal:" + modalId, breadcrumbParent)
    onBreadcrumbChanged: DesktopShellController.setPageLabel("modal:" + modalId, breadcrumb)
    property Item focusBefore: null
    // A tap beside the dialog, or Escape: a dialog that decides for itself when that closes it
    // says so through outsideTapped(); the others go as their dismissibility allows.
    function closeFromOutside() {
        const shown = content.item
        if (shown && typeof shown.outsideTapped === "function")
            shown.outsideTapped()
        else
            Navigation.modals.dismiss(frame.modalId)
    }
    // Escape from anywhere inside that did not take it itself closes the top dialog or sheet.
    Keys.onEscapePressed: event => { event.accepted = true; frame.closeFromOutside() }
    // Tab goes round the dialog's own controls (ZqTabRound): the page beneath is behind the
    // barrier. A control moves the keyboard itself, so a move to the page beneath is followed
    // on round to the dialog's other end.
    property Item beneath: null
    property bool leaving: false
    // Only the top dialog keeps the keyboard: one opened over it takes it.
    keepsKeyboard: !frame.leaving && frame.index === Navigation.modals.count - 1
    behind: [frame.beneath, frame.parent]
    Component.onDestruction: {
        frame.leaving = true
        DesktopShellController.setPageLabel("modal:" + modalId, "")
        const back = frame.focusBefore
        if (back && back.visible && back.enabled) back.forceActiveFocus(Qt.OtherFocusReason)
    }

    Rectangle {
        objectName: "modalBarrier"
        anchors.fill: parent
        color: frame.style.barrierColor !== undefined ? frame.style.barrierColor : "#b3000000"

        MouseArea {
            anchors.fill: parent
            // The barrier is not a control: Escape (or the dialog's own buttons) closes it.
            Accessible.ignored: true
            onClicked: frame.closeFromOutside()
        }
    }

    Loader {
        id: content
        objectName: "modalContent"
        anchors.centerIn: frame.kind === "dialog" ? parent : undefined
        anchors.bottom: frame.kind === "sheet" ? parent.bottom : undefined
        anchors.horizontalCenter: frame.kind === "sheet" ? parent.horizontalCenter : undefined
        Component.onCompleted: {
            // Where the keyboard was before the dialog took it: it goes back there when the
            // dialog closes, so a keyboard user goes on where they were.
            frame.focusBefore = frame.Window.activeFocusItem
            setSource(frame.source, frame.initialProperties)
            // A dialog that put the keyboard nowhere inside itself gets it on its first control
            // (or its frame, without one), so that a screen reader reads where it is, Escape
            // reaches it and Tab goes on inside it, not on the page beneath.
            // One drawn in a popup of its own (the file picker) has put it there itself.
            let at = frame.Window.activeFocusItem
            while (at && at !== frame) at = at.parent
            if (!at && !(content.item && content.item.takesKeyboardItself === true)) {
                frame.forceActiveFocus(Qt.OtherFocusReason)
                Qt.callLater(() => { if (frame && frame.Window.activeFocusItem === frame) frame.moveKeyboard(frame, true) })
            }
        }

        // A sheet spans the window up to 640 unless it asks for the full width; a dialog
        // keeps its content's own size.
        Binding on width {
            when: frame.kind === "sheet"
            value: frame.style.fullWidth === true ? frame.width : Math.min(frame.width, 640)
        }

        // A sheet taller than the window stops short of its top, so its title and close
        // button stay in sight; its content scrolls inside it.
        Binding on height {
            when: frame.kind === "sheet" && content.item !== null && content.item.implicitHeight > 0
            value: Math.min(content.item ? content.item.implicitHeight : 0, Math.max(0, frame.height - 24))
        }

        // Taps on the content never reach the barrier.
        MouseArea {
            anchors.fill: parent
            z: -1
            Accessible.ignored: true
        }
    }
}
