/*
 * Checks how the age of a chat is worded, from "Just now" through minutes, hours and days to a
 * local date, both with a given now and with the platform clock.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include "features/agent_chat/history/chat_history_dialog_content.h"
#include "platform/time/clock.h"

using namespace qh;

namespace {

using platform::Timestamp;

TEST(ChatHistoryTimeAgo, TruncatesIntoWholeUnitsAndFallsBackToTheLocalDate) {
    const Timestamp now = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 20), QTime(12, 0), Qt::LocalTime));
    // Takes microseconds before now, so the negative case is a moment five seconds ahead, which
    // also reads "Just now".
    auto ago = [&](std::int64_t us) { return ChatHistoryDialogContent::formatTimeAgo(Timestamp::fromMicros(now.micros() - us), now); };
    struct Case {
        std::int64_t micros;
        const char *text;
    } cases[] = {
        {-5'000'000, "Just now"},          {0, "Just now"},
        {59'999'999, "Just now"},          {60'000'000, "1m ago"},
        {3'599'999'999, "59m ago"},        {3'600'000'000, "1h ago"},
        {86'399'999'999, "23h ago"},       {86'400'000'000, "1d ago"},
        {7 * 86'400'000'000 - 1, "6d ago"},
    };
    for (const Case &c : cases) EXPECT_EQ(ago(c.micros), c.text) << c.micros;
    // Half past midnight local time: read as UTC, this would be 4 March in zones ahead of UTC.
    const Timestamp fifthOfMarch = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 5), QTime(0, 30), Qt::LocalTime));
    EXPECT_EQ(ChatHistoryDialogContent::formatTimeAgo(fifthOfMarch, now), "5/3/2026");

    platform::ScopedManualClock clock;
    EXPECT_EQ(ChatHistoryDialogContent::formatTimeAgo(Timestamp::fromMicros(platform::now().micros() - 120'000'000)), "2m ago");
}

} // namespace
