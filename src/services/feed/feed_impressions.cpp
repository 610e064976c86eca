#include "services/feed/feed_impressions.h"

namespace qh {

FeedImpressions &FeedImpressions::instance() {
    static FeedImpressions impressions;
    return impressions;
}

QCoro::Task<> FeedImpressions::flushAndReset() {
    _queued.clear();
    co_return;
}

} // namespace qh
