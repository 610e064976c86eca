#pragma once
#include <chrono>
#include "platform/net/stream_reply.h"

namespace qh::platform::net {

// Lets a stream whose reader has all it wanted run to its own end (the close of its framing),
// so that a kept-alive connection can serve the next request; aborted when it has not ended
// within `limit` or sends more than `maxBytes`, which are dropped unread.
void letEnd(ReplyPtr reply, std::chrono::microseconds limit, qint64 maxBytes);

} // namespace qh::platform::net
