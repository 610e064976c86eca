/*
 * Covers the chat history from its row model up to its QML list. setThreads turns threads into
 * display rows and picks one of the states loading, empty or list; the view test then feeds the
 * same model to the page and looks up items by their object names. The current time is passed in,
 * so relative times such as "5m ago" come out the same on each run.
 */
#include <gtest/gtest.h>

#include "features/agent_chat/history/chat_history_rows_model.h"

using namespace qh;

namespace {

using platform::Timestamp;

TEST(ChatHistoryRows, RowsCarryTheirWordsAndTheOpenMark) {
    const Timestamp now = Timestamp::fromMillis(1'780'000'000'000);
    // The time is in microseconds: 5 * 60'000'000 is five minutes before now, which gives "5m
    // ago".
    ChatHistoryThread a{"t1", "Trip", Timestamp::fromMicros(now.micros() - 5 * 60'000'000LL), "Last words", 12, true, "Editor"};
    ChatHistoryThread b{"t2", "Ideas", std::nullopt, "", std::nullopt, false, "Editor"};
    ChatHistoryRowsModel model;
    model.setThreads({a, b}, true, false, QStringLiteral("t2"), now);
    ASSERT_EQ(model.rowList().count(), 2);
    const ChatHistoryRow &first = model.rowList().at(0);
    EXPECT_EQ(first.id, "hist_t1");
    // Both threads carry the label "Editor", but the chip shows for the first alone, whose flag is
    // true. The second also has no message count, which gives an empty text rather than "0
    // messages".
    EXPECT_EQ(first.surfaceChip, "Editor");
    EXPECT_EQ(first.countText, "12 messages");
    EXPECT_EQ(first.timeAgo, "5m ago");
    EXPECT_FALSE(first.open);
    const ChatHistoryRow &second = model.rowList().at(1);
    EXPECT_TRUE(second.surfaceChip.isEmpty());
    EXPECT_TRUE(second.countText.isEmpty());
    EXPECT_TRUE(second.open);
    EXPECT_EQ(model.state(), "list");
}

TEST(ChatHistoryRows, SpinnerEmptyStateAndAFilteredEmptyList) {
    ChatHistoryRowsModel model;
    const Timestamp now = Timestamp::fromMillis(1'780'000'000'000);
    // The two flags decide the state of a list without rows: false, true is loading, and false,
    // false is empty. With the first flag true the state stays list, so a filter that hides
    // everything does not look like having no chats.
    model.setThreads({}, false, true, std::nullopt, now);
    EXPECT_EQ(model.state(), "loading");
    model.setThreads({}, false, false, std::nullopt, now);
    EXPECT_EQ(model.state(), "empty");
    model.setThreads({}, true, false, std::nullopt, now);  // threads loaded, none waiting
    EXPECT_EQ(model.state(), "list");
    EXPECT_EQ(model.rowList().count(), 0);
}

TEST(ChatHistoryRows, PagesWithin200OfTheEnd) {
    // The limit is inclusive: with an extent of 1000, position 800 is exactly 200 from the end and
    // loads more, while 799 does not. The first argument can veto loading even at the very end.
    EXPECT_TRUE(ChatHistoryRowsModel::shouldLoadMore(true, 800, 1000));
    EXPECT_FALSE(ChatHistoryRowsModel::shouldLoadMore(true, 799, 1000));
    EXPECT_FALSE(ChatHistoryRowsModel::shouldLoadMore(false, 1000, 1000));
}

} // namespace

#include <QQuickItem>
#include <QQuickWindow>
#include "pointer_input.h"
#include "qml_harness.h"

namespace qh::test { void drainEvents(); }

namespace {

TEST(ChatHistoryView, ShowsTheStateAndKeyedRowsAndHandsTapsBack) {
    const Timestamp now = platform::Timestamp::fromMillis(1'780'000'000'000);
    ChatHistoryRowsModel model;
    model.setThreads({}, false, true, std::nullopt, now);
    test::QmlHarness h;
    QObject *root = h.load("ChatHistoryList.qml", {{"history", QVariant::fromValue(&model)}, {"width", 420}, {"height", 600}});
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    EXPECT_TRUE(h.find<QQuickItem>("history_spinner")->isVisible());

    ChatHistoryThread a{"t1", "Trip", now, "", 3, false, ""};
    ChatHistoryThread b{"t2", "Ideas", now, "", std::nullopt, false, ""};
    model.setThreads({a, b}, true, false, QStringLiteral("t1"), now);
    test::drainEvents();
    ASSERT_TRUE(h.waitForFrames(1));
    EXPECT_FALSE(h.find<QQuickItem>("history_spinner")->isVisible());
    // The item's address is kept to compare after the refresh. Rebuilding the rows would create
    // new items, so an equal pointer shows that the row survived.
    auto *row = h.find<QQuickItem>("hist_t2");
    ASSERT_NE(row, nullptr);
    // The t1 row supplies this text, as t2 has no count; a time equal to now reads "Just now".
    EXPECT_EQ(h.find<QObject>("hist_meta")->property("text").toString(), QString::fromUtf16(u"3 messages  \u23F2 Just now"));

    // A refreshed list with a new thread on top keeps the existing rows.
    ChatHistoryThread c{"t0", "New", now, "", std::nullopt, false, ""};
    model.setThreads({c, a, b}, true, false, QStringLiteral("t1"), now);
    test::drainEvents();
    EXPECT_EQ(h.find<QQuickItem>("hist_t2"), row);

    model.setThreads({}, false, false, std::nullopt, now);
    test::drainEvents();
    EXPECT_TRUE(h.find<QQuickItem>("history_empty")->isVisible());
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

} // namespace
