/*
 * Empties the queue without sending anything, and finishes without suspending.
 */
#include "app/feed_impressions.h"
#include "platform/registry/registry.h"

namespace qh {

FeedImpressions &FeedImpressions::instance() { return platform::processState<FeedImpressions>(); }

QCoro::Task<> FeedImpressions::flushAndReset() {
    _queued.clear();
    co_return;
}

} // namespace qh
