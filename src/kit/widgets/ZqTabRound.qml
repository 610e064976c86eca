import QtQuick

// An area drawn over the page (a dialog, a sheet, an overlay) that the keyboard goes round in:
// Tab and Shift+Tab from any of its controls reach its next or previous one, never what lies
// behind it. Qt's chain runs through the whole window, so a Tab that would leave is followed
// on round to the area's other end.
Item {
    id: round

    function holds(item, area) {
        for (let up = item; up; up = up.parent)
            if (up === area) return true
        return false
    }
    function inAnotherRound(item) {
        for (let up = item; up; up = up.parent)
            if (up !== round && up.keepsKeyboard !== undefined) return true
        return false
    }
    // Puts the keyboard on the area's next stop after `from` (its first from the area itself).
    function moveKeyboard(from, forward) {
        let at = from
        for (let step = 0; at && step < 1000; ++step) {
            at = at.nextItemInFocusChain(forward)
            if (at && at !== round && round.holds(at, round)) {
                at.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                return
            }
        }
    }
    Keys.onTabPressed: event => { event.accepted = true; round.moveKeyboard(round.Window.activeFocusItem, true) }
    Keys.onBacktabPressed: event => { event.accepted = true; round.moveKeyboard(round.Window.activeFocusItem, false) }

    // What lies behind the area: a control that moves the keyboard itself (a text box's Tab)
    // onto one of these is followed on round to the area's other end, and one that takes the
    // keyboard there otherwise gives it back. A menu or list the area opens lives elsewhere and
    // keeps the keyboard.
    property list<Item> behind
    // Whether the area keeps the keyboard now (one opened over it takes it).
    property bool keepsKeyboard: true
    property Item keyboardWasAt: null
    Connections {
        target: round.Window.window
        function onActiveFocusItemChanged() {
            const was = round.keyboardWasAt
            const at = round.Window.activeFocusItem
            round.keyboardWasAt = at
            if (!round.keepsKeyboard) return
            if (!was || !at || !round.holds(was, round) || round.holds(at, round)) return
            let outside = false
            for (let i = 0; i < round.behind.length; ++i) outside = outside || round.holds(at, round.behind[i])
            if (!outside) return
            // A Tab step out goes round to the area's other end; anything else that took the
            // keyboard behind the area (a control there that grabbed it) gives it back, but
            // another such area opened over this one keeps it.
            if (was.nextItemInFocusChain(true) === at) round.moveKeyboard(at, true)
            else if (was.nextItemInFocusChain(false) === at || !was.visible || !was.enabled) round.moveKeyboard(at, false)
            else if (!round.inAnotherRound(at)) was.forceActiveFocus(Qt.OtherFocusReason)
        }
    }
}
