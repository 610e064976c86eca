#pragma once

namespace qh::platform {

// Fills in what Qt 6.4 leaves out when it tells assistive technology about Qt Quick items:
// every item's node is Qt's own, seen through a thin layer that adds
//  - the disabled state: an item that is not enabled, or that says it takes no action now
//    (a bool property `accessibleDisabled`), is disabled, and a screen reader hears the change;
//  - a name from its label: an item with a property `labelledBy` (an Item) is labelled by it,
//    and takes its name from it where it has none of its own. Qt drops the name of a password
//    edit (so that a name bound to the typed text cannot leak it), which leaves such a field
//    nameless on the bus without this; a nameless password edit with no label falls back to
//    its description (a text field's placeholder).
// The text a password edit holds is never told, neither when read nor in the events that tell
// of a change to it: only as many dots as it has characters.
// An item's changes of name, description and place reach a reader once per turn of the event
// loop, and not at all in the turn its node is made: a view laid out at once is no flood. A page
// that shows, hides or turns enabled tells it for its outermost items alone, once per turn.
// A page stack or group without a name is a plain container: never a "layered pane", never
// focused, and a focus Qt tells on it (for a plain item inside) is not passed on.
class QuickAccessibility {
public:
    // Installs the layer for the whole process; again is a no-op. Before the first window.
    static void install();
};

} // namespace qh::platform
