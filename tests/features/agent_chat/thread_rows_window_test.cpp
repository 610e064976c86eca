#include <gtest/gtest.h>

#include "features/agent_chat/thread/thread_rows_model.h"

using namespace qh;

namespace {

ChatRowMessage rowsAt(const char *role, std::optional<qint64> seconds) {
    ChatRowMessage m;
    m.id = QString::number(seconds.value_or(-1));
    m.role = QString::fromUtf8(role);
    if (seconds) m.timestamp = platform::Timestamp::fromMillis(*seconds * 1000);
    return m;
}

// The asks of a turn are drawn under its last agent message, from the person's message that
// opened it to the next one.
TEST(ThreadRowsAsksWindow, TheLastAgentMessageOfATurnOwnsItsWindow) {
    const QList<ChatRowMessage> thread{rowsAt("user", 10), rowsAt("assistant", 20), rowsAt("assistant", 30),
                                       rowsAt("user", 40), rowsAt("assistant", 50)};
    EXPECT_FALSE(ThreadRowsModel::asksWindowFor(thread, 0, false));  // the person's message
    EXPECT_FALSE(ThreadRowsModel::asksWindowFor(thread, 1, false));  // not the last of its turn
    EXPECT_FALSE(ThreadRowsModel::asksWindowFor(thread, 9, false));
    auto first = ThreadRowsModel::asksWindowFor(thread, 2, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->start->millis(), 10'000);
    EXPECT_EQ(first->end->millis(), 40'000);
    auto last = ThreadRowsModel::asksWindowFor(thread, 4, false);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->start->millis(), 40'000);
    EXPECT_FALSE(last->end);

    // A first turn whose person's message is not loaded: open unless older messages exist.
    const QList<ChatRowMessage> cut{rowsAt("assistant", 20), rowsAt("user", 40)};
    EXPECT_FALSE(ThreadRowsModel::asksWindowFor(cut, 0, false)->start);
    EXPECT_EQ(ThreadRowsModel::asksWindowFor(cut, 0, true)->start->millis(), 20'000);
    EXPECT_EQ(ThreadRowsModel::asksWindowFor(cut, 0, true)->end->millis(), 40'000);
}

} // namespace
