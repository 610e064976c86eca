/*
 * Hands out one lazily built channel whose start is an empty coroutine.
 */
#include "app/links/widget_deep_link_channel.h"

namespace qh {

WidgetDeepLinkChannel &WidgetDeepLinkChannel::instance() {
    static WidgetDeepLinkChannel channel;
    return channel;
}

QCoro::Task<> WidgetDeepLinkChannel::start() { co_return; }

} // namespace qh
