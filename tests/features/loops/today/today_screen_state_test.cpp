/*
 * Checks what the Today list shows: which rows appear under which head, what each tile says, and
 * that tiles kept in a cache stay equal to freshly built ones as time passes. Most checks build
 * cards as documents, hand them to a LoopsController and read the static row builders with an
 * explicit now, so no page is needed. The carried-tile and live-stop tests do build a page, which
 * finds its controller in the registry; there the page lives in an inner block and is gone before
 * the controller is removed. Device presence and the local stop are process-wide, so the tests
 * that set them also reset them.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QScopeGuard>

#include "features/loops/board/assignee_directory.h"
#include "features/loops/board/live_run_stop.h"
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/card_cache.h"
#include "features/loops/today/today_screen_state.h"
#include "platform/registry/registry.h"
#include "services/device/channel/device_presence.h"
#include "platform/time/clock.h"

using namespace qh;

namespace {

class TodayRows : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    // A plain member, not a registered one: listRows is given the controller by reference.
    LoopsController controller;

    // The minutes are widened to 64 bits before the multiplication. The 100 minutes used by plain
    // make 6'000'000'000 microseconds, which a 32-bit int cannot hold.
    std::string minutesBack(int m) {
        return Loop::_iso(platform::Timestamp::fromMicros(clock->now().micros() - std::int64_t(m) * 60'000'000))->toStdString();
    }
    // Created one minute before it asked, so the times stay in a believable order. The text
    // differs from the question on purpose of the tile check below: the tile must show Which one?
    // and not Ask w1.
    LoopPtr waiting(const QString &id, int minutes) {
        return std::make_shared<const Loop>(Loop::fromFirestore(
            id, {{"text", "Ask " + id.toStdString()},
                 {"created_at", minutesBack(minutes + 1)},
                 {"run", {{"status", "needs_input"}, {"needs_kind", "question"}, {"needs", "Which one?"}, {"asked_at", minutesBack(minutes)}}}}));
    }
    // Keys in extra replace those of the base document or are added to it, at the top level only:
    // a whole run object is swapped in, not merged.
    LoopPtr plain(const QString &id, Json extra = Json::object()) {
        Json doc = {{"text", "Do " + id.toStdString()}, {"created_at", minutesBack(100)}};
        doc.update(extra);
        return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
    }
    // "kind:title[count]" per row, which is what the person reads.
    QStringList read(const TodayScreenState::Open &open = {}) {
        QStringList out;
        for (const TodayRow &r : TodayScreenState::listRows(controller, open, clock->now())) {
            // Cards print their id and other rows their title, so an expected list does not depend
            // on the wording of the tiles.
            QString line = r.kind + QLatin1Char(':') + (r.kind == QLatin1String("card") ? r.cardId : r.title);
            // Only heads carry a count, and the dot follows it inside the brackets: four waiting
            // cards with a dot give [4•].
            if (r.kind == QLatin1String("head")) line += QStringLiteral("[%1%2]").arg(r.count).arg(r.dot ? QStringLiteral("•") : QString());
            out << line;
        }
        return out;
    }
};

} // namespace

TEST_F(TodayRows, WaitingShowsThreeThenMoreAndUpNextGetsAHeadOfItsOwn) {
    // The cut applies to the rows and not to the count: the head says 4, three cards are drawn,
    // and 4 - 3 = 1 goes into the label of the more row.
    controller._setLoops({waiting("w1", 1), waiting("w2", 2), waiting("w3", 3), waiting("w4", 4), plain("u1")});
    EXPECT_EQ(read(), (QStringList{"head:Waiting on you[4•]", "card:w1", "card:w2", "card:w3", "more:Show 1 more",
                                   "head:Up next[1]", "card:u1"}));
    TodayScreenState::Open open;
    // With the section open, the head, four cards and the closing row make six, which is why only
    // the first six rows are compared; Up next follows them.
    open.waiting = true;
    EXPECT_EQ(read(open).mid(0, 6), (QStringList{"head:Waiting on you[4•]", "card:w1", "card:w2", "card:w3", "card:w4", "more:Show less"}));

    controller._setLoops({waiting("w1", 1), waiting("w2", 2), waiting("w3", 3)});
    EXPECT_FALSE(read().join(',').contains("more:")) << "exactly three: no more row";
}

TEST_F(TodayRows, UpNextWithoutPinnedGroupsHasNoHeadAndCutsAtFour) {
    // Five cards with nothing waiting: four cards and one more row give 5 rows. Opened, five cards
    // and Show less give 6.
    controller._setLoops({plain("a"), plain("b"), plain("c"), plain("d"), plain("e")});
    const QStringList rows = read();
    EXPECT_EQ(rows.size(), 5);
    EXPECT_FALSE(rows.first().startsWith("head:"));
    EXPECT_EQ(rows.last(), "more:Show 1 more");
    TodayScreenState::Open open;
    open.upNext = true;
    EXPECT_EQ(read(open).size(), 6);
    EXPECT_EQ(read(open).last(), "more:Show less");
}

TEST_F(TodayRows, SegmentsAndCustomBoards) {
    // Without a state the first card stays on the open board, while the finished one is listed
    // there under its own head for the day.
    controller._setLoops({plain("open"), plain("fin", {{"state", "done"}, {"closed_at", minutesBack(5)}})});
    EXPECT_TRUE(read().contains("head:Done today[1]"));
    controller.setTab("done");
    EXPECT_EQ(read(), (QStringList{"head:Done[1]", "card:fin"}));
    controller.setTab("archived");
    EXPECT_EQ(read().first(), "note:Archived cards stay saved. Restore a card to return it to Activity.");
    // An unknown segment is ignored and the previous one stays; it does not fall back to a
    // default.
    controller.setTab("nonsense");
    EXPECT_EQ(controller.tab(), "archived") << "only the four segments";
    controller.setTab("today");
    EXPECT_EQ(controller.tab(), "today");
    EXPECT_TRUE(read().contains("head:Done today[1]")) << "today's segment lists the open board";
    controller.setTab("archived");

    // Empty ended lists keep their head, without a count, and say so.
    controller._setLoops({plain("open")});
    // Replacing the cards does not change the chosen segment, so the empty list is read under
    // archived. The standing note comes before the head, the empty note after it.
    EXPECT_EQ(read(), (QStringList{"note:Archived cards stay saved. Restore a card to return it to Activity.", "head:Archived[0]",
                                   "note:No archived cards in this view."}));
    controller.setTab("done");
    EXPECT_EQ(read(), (QStringList{"head:Done[0]", "note:No completed tasks yet."}));
}

TEST_F(TodayRows, TileTextsOfACard) {
    // The title comes from the run's question and not from the card's text.
    const TodayRow asked = TodayScreenState::cardRow(*waiting("w1", 5), clock->now());
    EXPECT_EQ(asked.title, "Which one?");
    EXPECT_EQ(asked.tone, "user");
    EXPECT_EQ(asked.primary, "Review request");
    EXPECT_FALSE(asked.canStart);

    // Assigned to an agent and without a run, which together let it start. The card with no
    // assignee two checks below has no run either, so the assignee is what makes the difference.
    const TodayRow job = TodayScreenState::cardRow(*plain("j", {{"assignee", "primary"}}), clock->now());
    EXPECT_TRUE(job.canStart) << "an agent's card without a run can start";
    EXPECT_EQ(job.primary, "View task");
    EXPECT_FALSE(TodayScreenState::cardRow(*plain("m"), clock->now()).canStart) << "the person's own card";
    // With nothing hidden there is no label, so an empty string and not Show 0 more.
    EXPECT_EQ(TodayScreenState::showMoreLabel(0), "");
    EXPECT_EQ(TodayScreenState::showMoreLabel(2), "Show 2 more");
    // Notes over the page: what would not open stays a second longer.
    EXPECT_EQ(TodayScreenState::toastMillis("Couldn't open a browser for the editor."), 3000);
    EXPECT_EQ(TodayScreenState::toastMillis("Couldn't open that link."), 3000);
    EXPECT_EQ(TodayScreenState::toastMillis("Stopping. Anything already in progress will finish."), 2000);
}

TEST_F(TodayRows, AssignRowsMarkTheCurrentAssignee) {
    const QList<Assignee> everyone{Assignee::me(), {QStringLiteral("primary"), QStringLiteral("Companion"), std::nullopt, AssigneeKind::agent}};
    // Collects the id of each row marked as current instead of stopping at the first, so a second
    // mark would show up as a longer list.
    const auto currentOf = [&](const LoopPtr &card) {
        QStringList out;
        for (const QVariant &row : TodayScreenState::assignRows(everyone, *card))
            if (row.toMap().value("current").toBool()) out << row.toMap().value("id").toString();
        return out;
    };
    EXPECT_EQ(currentOf(plain("a")), QStringList{"__me__"}) << "no assignee: Me";
    EXPECT_EQ(currentOf(plain("b", {{"assignee", "primary"}})), QStringList{"primary"});
    // An unknown assignee must not be shown as Me: that would tell the person the card is theirs
    // while it still names someone else.
    EXPECT_EQ(currentOf(plain("c", {{"assignee", "someone_gone"}})), QStringList{}) << "an assignee no longer known: none checked";
    EXPECT_EQ(TodayScreenState::assignRows(everyone, *plain("d")).first().toMap().value("name"), "Me");
}

// The pointer carries the card's own tile with the full time block and no slot, whatever the
// list it left shows.
TEST(TodayScreenCarriedTile, FullTimeBlockAndNoSlot) {
    // Built in local time because the tile's texts are local: 5:00 PM and Today would shift with
    // the machine's zone if the fixture were written in UTC.
    const QDateTime localNow(QDate(2026, 3, 10), QTime(14, 0), Qt::LocalTime);
    platform::ScopedManualClock clock(platform::Timestamp::fromDateTime(localNow));
    // An hour of the same local day as ISO text: at(17) is three hours after the clock's 14:00, so
    // the timed card is due later today.
    const auto at = [&](int hour) {
        return Loop::_iso(platform::Timestamp::fromDateTime(QDateTime(localNow.date(), QTime(hour, 0), Qt::LocalTime)))->toStdString();
    };
    auto controller = std::make_shared<LoopsController>();
    auto &registry = platform::Registry::instance();
    registry.put(controller);
    {
        const auto card = [&](const QString &id, Json extra) {
            Json doc = {{"text", "Do " + id.toStdString()}, {"created_at", at(9)}};
            doc.update(extra);
            return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
        };
        controller->_setLoops({card("any", Json::object()), card("timed", {{"due_at", at(17)}, {"has_time", true}}),
                               card("other", Json::object())});
        // Made after the controller is registered and after the cards are set, as the page looks
        // both up by itself.
        TodayScreenState page;

        const QVariantMap anytime = page.carriedTile("any");
        EXPECT_EQ(anytime.value("cardId"), "any");
        EXPECT_EQ(anytime.value("title"), "Do any");
        EXPECT_EQ(anytime.value("trailing"), "anytime") << "Up next's sections drop it; the carried tile keeps it";

        // Up next's Today lists it under the time-only block ("5:00 PM" alone); carried, it names the day too.
        const QVariantMap timed = page.carriedTile("timed");
        EXPECT_EQ(timed.value("trailing"), "time");
        EXPECT_EQ(timed.value("timeMain"), "5:00 PM");
        EXPECT_EQ(timed.value("timeSub"), "Today");
        // These flags describe a tile's place within a list block. A tile under the pointer has no
        // neighbours, so none may be set.
        for (const char *slot : {"first", "last", "divider"}) EXPECT_FALSE(timed.value(slot).toBool()) << slot;

        // An id that is not on the board and an empty id both give an empty map, not a tile with
        // blank fields.
        EXPECT_TRUE(page.carriedTile("gone").isEmpty());
        EXPECT_TRUE(page.carriedTile("").isEmpty());
    }
    // The inner block has already destroyed the page, so nothing is left that uses the controller
    // when it leaves the registry.
    registry.remove<LoopsController>();
}

// Stop on a live chat run: a stop that was taken says what stopping means (a failed one shows
// on its row instead).
TEST(TodayScreenLiveStop, ATakenStopSaysWhatStoppingMeans) {
    // Only the address matters: it is the key under which the local stop is set and later cleared.
    int owner = 0;
    auto controller = std::make_shared<LoopsController>();
    AgentRunInfo run;
    run.id = QStringLiteral("r1");
    run.conversationId = QStringLiteral("c_free");
    run.surface = QStringLiteral("desktop");
    run.phase = QStringLiteral("running");
    // Supplies the list of live runs, so the page can find r1 although no card is on the board.
    controller->liveRunsForTesting = [run] { return QList<AgentRunInfo>{run}; };
    auto &registry = platform::Registry::instance();
    registry.put(controller);
    {
        TodayScreenState page;
        QStringList toasts;
        QObject::connect(&page, &TodayScreenState::toast, [&](const QString &t) { toasts << t; });
        LiveRunStop::setLocalStop([](AgentRunInfo) -> QCoro::Task<bool> { co_return true; }, &owner);
        // A live run's row id is live: followed by the run id.
        page.stopLive(QStringLiteral("live:r1"));
        // The message comes after an asynchronous stop, so events are processed until it arrives.
        // The limit of 20 turns makes a missing message fail the check below instead of hanging
        // the test.
        for (int i = 0; i < 20 && toasts.isEmpty(); ++i) QCoreApplication::processEvents();
        EXPECT_EQ(toasts, QStringList{"Stopping. Anything already in progress will finish."});
    }
    // The stop handler is held statically and would outlast this test; it is cleared with the same
    // address it was set with.
    LiveRunStop::clearLocalStop(&owner);
    registry.remove<LoopsController>();
}

// Minute by minute across local midnight, tiles kept in the cache read exactly as tiles built
// afresh: the late mark, the day words and a running card's times all move on.
TEST(TodayScreenTileCache, CachedTilesFollowTheClockLikeFreshOnes) {
    // Three minutes before local midnight, so the day changes 180 seconds into the run.
    const QDateTime start(QDate(2026, 3, 10), QTime(23, 57), Qt::LocalTime);
    const auto iso = [](const QDateTime &t) { return Loop::_iso(platform::Timestamp::fromDateTime(t))->toStdString(); };
    // Seconds from the start, negative for the past: at(60) is 23:58 and at(3600) is 00:57 on the
    // next day.
    const auto at = [&](int seconds) { return iso(start.addSecs(seconds)); };
    const auto card = [&](const QString &id, Json extra) {
        Json doc = {{"text", "Do " + id.toStdString()}, {"created_at", iso(start.addDays(-1))}};
        doc.update(extra);
        return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
    };
    // One computer online, so a queued run can be starting and then overdue.
    DevicePresence::instance().applyRoster(Json::array(
        {Json{{"id", "studio"}, {"name", "Studio"}, {"platform", "linux"}, {"services", {"open_editor", "notify_user"}}}}));
    // The roster belongs to a process-wide object. A guard empties it even when one of the fatal
    // assertions below returns early.
    const auto offline = qScopeGuard([] { DevicePresence::instance().applyRoster(Json::array()); });
    // Each card has something that changes with time alone. late_soon is due at 23:58 and turns
    // late; tomorrow is due at 00:57, so its day word changes at midnight. Where updated_at lies
    // an hour ahead, the run counts as fresh for most of the test, so its elapsed time can be
    // watched without it being taken for stalled.
    const QList<LoopPtr> cards{
        card("late_soon", {{"due_at", at(60)}, {"has_time", true}}),
        card("tomorrow", {{"due_at", at(3600)}}),
        card("anytime", Json::object()),
        card("closed", {{"state", "done"}, {"closed_at", at(-600)}}),
        card("running", {{"assignee", "primary"}, {"run", {{"status", "running"}, {"started_at", at(-300)}, {"beat_at", at(0)}}}}),
        // Each run below crosses a moment its words change at.
        card("long_run", {{"run", {{"status", "running"}, {"started_at", at(-58 * 60 - 20)}, {"updated_at", at(3600)},
                                   {"stages", {"Plan", "Write"}}, {"stage", 1}}}}),
        card("due_run", {{"due_at", at(150)}, {"has_time", true},
                         {"run", {{"status", "running"}, {"started_at", at(-30)}, {"updated_at", at(3600)}}}}),
        card("going_stale", {{"run", {{"status", "running"}, {"started_at", at(-900)}, {"updated_at", at(-200)}}}}),
        card("retry", {{"run", {{"status", "failed"}, {"error", "Timed out"}, {"retry_at", at(200)}}}}),
        card("queued", {{"run", {{"status", "queued"}, {"queued_at", at(-170)}, {"updated_at", at(-170)}}}}),
        card("lost", {{"run", {{"status", "queued"}, {"updated_at", at(-400)}, {"retry_at", at(95)},
                               {"lost_device", {{"id", "old"}}}}}}),
        card("mcp", {{"run", {{"status", "running"}, {"driver", "mcp"}, {"mcp_client", "Codex"}, {"updated_at", at(-14 * 60)}}}}),
        card("asking", {{"run", {{"status", "needs_input"}, {"needs_kind", "question"}, {"needs", "Which one?"},
                                 {"asked_at", at(-59 * 60 - 30)}}}}),
        card("editor", {{"run", {{"status", "waiting_for_editor"}, {"editor_agent_id", "image"}, {"updated_at", at(-9 * 60)}}}}),
        card("run_done", {{"run", {{"status", "done"}, {"finished_at", at(-60)}}}}),
    };
    // The fixture does cross the changes.
    const auto rowsAt = [&](int seconds) {
        std::vector<TodayRow> rows;
        TodayScreenState::appendCardRows(rows, cards, platform::Timestamp::fromDateTime(start.addSecs(seconds)), TileSlots::stacked,
                                         [](TodayRow &) {}, TileTimeBlock::full);
        return rows;
    };
    // An id that is not found gives an empty row, whose texts contain none of the words looked
    // for.
    const auto tileOf = [](const std::vector<TodayRow> &rows, const char *id) {
        for (const TodayRow &r : rows)
            if (r.cardId == QLatin1String(id)) return r;
        return TodayRow{};
    };
    // The due time is 60 seconds in: not late at 0, late at 360, which is 00:03.
    ASSERT_FALSE(tileOf(rowsAt(0), "late_soon").timeLate);
    ASSERT_TRUE(tileOf(rowsAt(360), "late_soon").timeLate);
    ASSERT_EQ(tileOf(rowsAt(0), "tomorrow").timeMain, "Tomorrow");
    ASSERT_EQ(tileOf(rowsAt(360), "tomorrow").timeMain, "Today");
    // Each offset carries a card over its change. long_run has run 58 min 20 s and after 180 s 61
    // min 20 s, so it reads 1 h. asking goes from 59 min 30 s to 60 min 30 s. retry has 200 s
    // left, shown rounded up as 4 min, and none at the end. going_stale goes from 200 to 260
    // seconds without an update, mcp from 14 to 16 minutes, and editor from 9 to 11.
    for (const auto &[id, first, later, seconds] :
         {std::tuple{"long_run", "58 min", "1 h", 180}, {"going_stale", "working", "paused", 60},
          {"retry", "4 min", "Could not finish", 200}, {"mcp", "working", "finished", 120}, {"editor", "working", "paused", 120},
          {"asking", "59 min", "1 h", 60}, {"queued", "Starting", "needsComputer", 60}}) {
        const TodayRow before = tileOf(rowsAt(0), id), after = tileOf(rowsAt(seconds), id);
        // The word looked for may be in the state, in one of the parts or in the status, depending
        // on the card, so the three are joined and searched as one text.
        const QString a = before.tileState + before.parts.join('|') + before.status;
        const QString b = after.tileState + after.parts.join('|') + after.status;
        ASSERT_TRUE(a.contains(QString::fromUtf8(first))) << id << ": " << a.toStdString();
        ASSERT_TRUE(b.contains(QString::fromUtf8(later))) << id << ": " << b.toStdString();
    }

    // One cache a list, as the screen has: a tile is kept by card id, so a second block in the
    // same cache would rebuild every tile and test nothing.
    CardWidgetCache caches[2];
    // The stamp never changes, so it gives the cache no hint that a tile is out of date. Tiles can
    // then stay right only if the cache itself follows the clock.
    for (CardWidgetCache &cache : caches) cache.setStampSourceForTesting([] { return QStringLiteral("true/1/2"); });
    // Minute by minute across midnight and the runs' own moments, on the minute and between.
    for (int minute = 0; minute <= 66; ++minute)
        for (int second : {0, 1, 31}) {
            const platform::Timestamp now = platform::Timestamp::fromDateTime(start.addSecs(60 * minute + second));
            for (TileTimeBlock block : {TileTimeBlock::full, TileTimeBlock::timeOnly}) {
                std::vector<TodayRow> cached, fresh;
                const auto noShape = [](TodayRow &) {};
                // Same cards, moment and block as the fresh build below; the cache and its list
                // key are the only difference, so any mismatch comes from a tile that was kept too
                // long.
                TodayScreenState::appendCardRows(cached, cards, now, TileSlots::stacked, noShape, block,
                                                 &caches[block == TileTimeBlock::full ? 0 : 1], QStringLiteral("list"));
                TodayScreenState::appendCardRows(fresh, cards, now, TileSlots::stacked, noShape, block);
                // Fatal, because the loop below indexes both lists by the length of the fresh one.
                ASSERT_EQ(cached.size(), fresh.size());
                for (size_t i = 0; i < fresh.size(); ++i)
                    EXPECT_EQ(cached[i], fresh[i]) << fresh[i].cardId.toStdString() << " at " << minute << ":" << second
                                                   << " block " << int(block);
            }
        }
}
