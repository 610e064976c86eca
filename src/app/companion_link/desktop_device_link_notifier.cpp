/*
 * Refuses notification set-up by throwing from a coroutine.
 */
#include "app/companion_link/desktop_device_link_notifier.h"

#include <stdexcept>

namespace qh {

QCoro::Task<> DesktopDeviceLinkNotifier::initialize() {
    throw std::invalid_argument("Desktop settings must be set when targeting this platform");
    // Never reached, but makes this a coroutine, so the exception surfaces at co_await.
    co_return;
}

} // namespace qh
