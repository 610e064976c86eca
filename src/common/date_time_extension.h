#pragma once
#include <QString>
#include "platform/time/timestamp.h"

namespace qh {

class DateTimeExtension {
public:
    // "Just now", "5 minutes ago", "1 hour ago", or from 24 hours on "Mar 5, 2024", against
    // the clock's current time; the difference is truncated towards zero.
    static QString timeAgo(platform::Timestamp time);
    // Against `now`: times written on several computers are read against the agreed time.
    static QString timeAgo(platform::Timestamp time, platform::Timestamp now);
};

// The clock time of a chat message in local time: "9:05 PM" today, "Mar 5, 9:05 PM" this
// year, "Mar 5, 2024, 9:05 PM" before.
QString chatClockTime(platform::Timestamp time);

} // namespace qh
