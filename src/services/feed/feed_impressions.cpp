#include "services/feed/feed_impressions.h"
#include "platform/registry/process_instance.h"

namespace qh {

FeedImpressions &FeedImpressions::instance() { return platform::processInstance<FeedImpressions>(); }

QCoro::Task<> FeedImpressions::flushAndReset() {
    _queued.clear();
    co_return;
}

} // namespace qh
