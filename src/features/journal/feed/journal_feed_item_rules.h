#pragma once
#include <QString>
#include <chrono>
#include <optional>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

class FeedEntry;

// What a feed post card shows, decided from the post's map: the author line, counts, age and
// kind badge, and where a tap goes.
struct JournalFeedItemRules {
    struct Badge {
        QString label;
        QString icon;   // Material Icons name
        QString color;  // #RRGGBB
    };

    // 999 → "999", 1,500 → "1.5K", 12,345 → "12K", 1,000,000 → "1.0M".
    static QString formatCount(qint64 count);
    // "45s", "3m", "2h", "4d", then "Mar 5" (no year) from seven days on.
    static QString formatTimeAgo(platform::Timestamp at, platform::Timestamp now);
    // How long until formatTimeAgo of at gives another text; none once it shows a date.
    static std::optional<std::chrono::microseconds> nextAgeChange(platform::Timestamp at, platform::Timestamp now);
    // "avatarName", else "userName", else "Anonymous".
    static QString displayName(const Json &post);
    // Whether the picture and name open the author's profile.
    static bool hasProfile(const Json &post);
    static bool isVideoPost(const Json &post);
    static bool isMusicPost(const Json &post);
    // The badge shown under the text; an empty label when none shows.
    static Badge badge(const Json &post);
    // The post's time: its "createdAt" text, or now when it has none that parses.
    static platform::Timestamp createdAt(const Json &post, platform::Timestamp now);
};

} // namespace qh
