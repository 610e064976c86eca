#pragma once
#include <qcorotask.h>

namespace qh {

// Where a home-screen extension would deliver links. The desktop has none: start() completes
// at once and nothing sets the flag.
class WidgetDeepLinkChannel {
public:
    static WidgetDeepLinkChannel &instance();

    QCoro::Task<> start();
    bool started() const { return _started; }

private:
    WidgetDeepLinkChannel() = default;
    bool _started = false;
};

} // namespace qh
