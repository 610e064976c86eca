#pragma once

namespace qh::platform {

// Qt 6.4's overlay eats a wheel turned over a popup whenever any modal popup lies beneath it, so
// a list in a picker opened from a sheet does not scroll by the wheel (keys and drags still work;
// later Qt mends it). This hands such a wheel to the popup under the pointer when no modal popup
// stands above that one, as later Qt does, and leaves every other wheel to Qt.
class PopupWheelDelivery {
public:
    // Installs the mend for the whole process; again is a no-op.
    static void install();
};

} // namespace qh::platform
