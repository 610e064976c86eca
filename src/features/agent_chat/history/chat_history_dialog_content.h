#pragma once
#include <QString>
#include "platform/time/timestamp.h"

namespace qh {

// Rules of the chat history list's rows.
class ChatHistoryDialogContent {
public:
    // "Just now" (also for a time in the future), "5m ago", "3h ago", "2d ago", else the local
    // date as day/month/year without leading zeros. Whole units, truncated.
    static QString formatTimeAgo(platform::Timestamp updatedAt, platform::Timestamp now);
    static QString formatTimeAgo(platform::Timestamp updatedAt);
};

} // namespace qh
