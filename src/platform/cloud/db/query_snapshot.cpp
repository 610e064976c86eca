/*
 * Default-constructed snapshots share one static empty result, so their accessors have data to
 * read.
 */
#include "platform/cloud/db/query_snapshot.h"

namespace qh::platform::cloud {

QuerySnapshot::QuerySnapshot() {
    static const auto empty = std::make_shared<const Data>();
    _d = empty;
}

} // namespace qh::platform::cloud
