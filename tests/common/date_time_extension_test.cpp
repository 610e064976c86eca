/*
 * Checks the two ways a moment is put into words: timeAgo for its age and chatClockTime for its
 * time of day. Both depend on the current time, so each test pins it with a ScopedManualClock that
 * must outlive the calls. The moments are built from local wall-clock time, which keeps the
 * expected texts the same in any time zone.
 */
#include <gtest/gtest.h>

#include "common/date_time_extension.h"
#include "platform/time/clock.h"

using namespace qh;
using platform::Timestamp;

namespace {
Timestamp localAt(int y, int mo, int d, int h, int mi, int s = 0) {
    return Timestamp::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime));
}
constexpr std::int64_t kSecond = 1'000'000;
} // namespace

TEST(DateTimeExtension, TimeAgoTruncatesTowardsZero) {
    const Timestamp now = localAt(2026, 3, 10, 15, 0);
    platform::ScopedManualClock clock(now);
    // Negative seconds give a moment in the future, which reads "Just now" like a fresh one.
    auto ago = [&](std::int64_t seconds) { return DateTimeExtension::timeAgo(Timestamp::fromMicros(now.micros() - seconds * kSecond)); };
    const struct { std::int64_t seconds; const char *text; } cases[] = {
        {0, "Just now"},           {59, "Just now"},           {60, "1 minute ago"},
        {119, "1 minute ago"},     {120, "2 minutes ago"},     {59 * 60 + 59, "59 minutes ago"},
        {3600, "1 hour ago"},      {7200, "2 hours ago"},      {23 * 3600 + 59 * 60, "23 hours ago"},
        {-3600, "Just now"},
    };
    for (const auto &c : cases) EXPECT_EQ(ago(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
    // From one day on the date replaces the age, and it carries the year even when that is the
    // current one.
    EXPECT_EQ(DateTimeExtension::timeAgo(localAt(2026, 3, 9, 15, 0)), "Mar 9, 2026");  // exactly 24 hours
    EXPECT_EQ(DateTimeExtension::timeAgo(localAt(2024, 12, 25, 8, 0)), "Dec 25, 2024");
}

// The year appears only when it differs from the current one, and tomorrow is dated just as
// yesterday is.
TEST(DateTimeExtension, ChatClockTimeNamesTheDayOnlyWhenNotToday) {
    platform::ScopedManualClock clock(localAt(2026, 3, 10, 15, 0));
    const struct { Timestamp at; const char *text; } cases[] = {
        {localAt(2026, 3, 10, 0, 0), "12:00 AM"},
        {localAt(2026, 3, 10, 12, 0), "12:00 PM"},
        {localAt(2026, 3, 10, 21, 5), "9:05 PM"},
        {localAt(2026, 3, 10, 9, 59), "9:59 AM"},
        {localAt(2026, 3, 9, 21, 5), "Mar 9, 9:05 PM"},
        {localAt(2026, 1, 1, 23, 59), "Jan 1, 11:59 PM"},
        {localAt(2024, 3, 5, 21, 5), "Mar 5, 2024, 9:05 PM"},
        {localAt(2026, 3, 11, 1, 0), "Mar 11, 1:00 AM"},
    };
    for (const auto &c : cases) EXPECT_EQ(chatClockTime(c.at), QString::fromLatin1(c.text)) << c.text;
}
