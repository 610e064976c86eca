/*
 * Tests how LoopsController turns loops, approvals and computer asks into board cards, and what
 * its card actions write. Snapshot tests hand cards in through _setLoops and read the cached
 * ActivitySnapshot, which depends on the cards, the filter, the device roster and the current
 * minute. Write tests store a document, run an action on the matching card and read the document
 * back, or check that the write journal stayed empty. DevicePresence is one instance for the whole
 * process, so tests that depend on the roster set it first.
 */
#include <gtest/gtest.h>
#include <QDateTime>
#include <ctime>

#include "message_capture.h"
#include "signed_in_cloud.h"

#include "features/loops/board/loops_controller.h"
#include "features/loops/board/run_status_view.h"
#include "services/loops/model/board_layout.h"
#include "services/loops/model/loop.h"
#include "platform/cloud/db/cloud_json.h"
#include "services/device/channel/device_presence.h"

using namespace qh;
using platform::Timestamp;
using platform::cloud::CloudMap;
using test::runTask;

namespace {

class LoopsControllerCards : public test::SignedInCloudTest {
protected:
    LoopsController controller;

    void SetUp() override { signIn(QStringLiteral("u1")); }

    // The returned card is parsed from the same document and not read back, so it shows the state
    // at this call and does not follow later writes. The tests pass it straight to the
    // controller's actions, without waiting for a listener.
    LoopPtr store(const QString &id, Json doc) {
        if (!doc.contains("text")) doc["text"] = "x";
        admin.set(QStringLiteral("users/u1/loops/") + id, CloudMap::fromJson(doc));
        return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
    }
    // A missing document gives a null Json.
    Json read(const QString &id) {
        const auto data = admin.read(QStringLiteral("users/u1/loops/") + id);
        return data ? platform::cloud::toJson(*data) : Json();
    }
    static BoardColumn column(const QString &id, const QString &rule) {
        BoardColumn c;
        c.id = id;
        c.rule = rule;
        return c;
    }
};

// Builds a card without storing it, for tests that hand cards to the controller directly.
LoopPtr lcCard(const QString &id, Json doc = Json::object()) {
    if (!doc.contains("text")) doc["text"] = "x";
    return std::make_shared<const Loop>(Loop::fromFirestore(id, doc));
}

} // namespace

TEST_F(LoopsControllerCards, SnapshotIsKeptUntilAnInputOrTheMinuteChanges) {
    controller._setLoops({lcCard("lp_a"), lcCard("lp_b")});
    // Comparing shared pointers compares identity: equal means the very same snapshot object, not
    // one with like content.
    const auto first = controller.snapshot();
    EXPECT_EQ(controller.snapshot(), first);
    advance(std::chrono::seconds(1));
    // Still the same minute unless the clock crossed it.
    if (clock->now().seconds() / 60 == first->now().seconds() / 60) EXPECT_EQ(controller.snapshot(), first);

    // The filter alone rebuilds the snapshot but keeps the merged card objects.
    controller.setFilter(BoardFilter{BoardFilterMode::mine, std::nullopt, std::nullopt});
    const auto filtered = controller.snapshot();
    EXPECT_NE(filtered, first);
    EXPECT_EQ(filtered->cards()[0], first->cards()[0]);

    // A new minute rebuilds.
    advance(std::chrono::seconds(61));
    // 61 seconds cross a minute boundary wherever in the minute the clock stood, so the cached
    // snapshot cannot be used again.
    EXPECT_NE(controller.snapshot(), filtered);

    // New cards of the same content keep their objects across merges.
    const LoopPtr before = controller.snapshot()->cards()[1];
    controller._setLoops({lcCard("lp_a", {{"text", "changed"}}), lcCard("lp_b")});
    EXPECT_EQ(controller.snapshot()->cards()[1], before);
    EXPECT_EQ(controller.snapshot()->cards()[0]->text, "changed");
}

namespace {

QString lcIds(const QList<LoopPtr> &cards) {
    QStringList out;
    for (const LoopPtr &c : cards) out << c->id;
    return out.join(QLatin1Char(','));
}

// Flattens a snapshot into one text, with ids joined by commas and groups by bars, so two
// snapshots can be compared in one step. The order inside a list counts as well as its members.
// Columns go last, in the snapshot's own column order.
QString lcBoard(const ActivitySnapshot &s) {
    QStringList out{lcIds(s.visible()), lcIds(s.waitingOnYou()), lcIds(s.workingNow()), lcIds(s.paused()),
                    lcIds(s.deskSuggested()), lcIds(s.deskToday()), lcIds(s.deskLater()), lcIds(s.deskAnytime()),
                    lcIds(s.doneToday()), lcIds(s.archived()), QString::number(s.waitingCount()),
                    QString::number(s.countFor(BoardFilter{})),
                    QString::number(s.countFor(BoardFilter{BoardFilterMode::mine, std::nullopt, std::nullopt}))};
    for (const BoardColumn &c : s.columns()) out << lcIds(s.board().value(c.id));
    return out.join(QLatin1Char('|'));
}

} // namespace

// Minute after minute, through writes, deletions and a new filter, the controller's snapshot
// reads what one worked out afresh from its cards at that instant reads.
TEST_F(LoopsControllerCards, EachMinutesSnapshotReadsAsOneMadeAfresh) {
    // The roster may still hold devices from an earlier test; empty means that no computer can
    // take the queued run.
    DevicePresence::instance().applyRoster(Json::array());
    // Offsets count from the clock at the moment of the call, negative for the past. A step's
    // change calls this when the step runs, so iso(900) there means 900 seconds after that step.
    const auto iso = [&](std::int64_t seconds) {
        return toStd(*Loop::_iso(Timestamp::fromMicros(clock->now().micros() + seconds * 1'000'000)));
    };
    QHash<QString, LoopPtr> cards;
    // Adds a card or replaces the one with the same id. Unless told otherwise, it is a committed
    // card made an hour ago.
    const auto put = [&](const QString &id, Json doc) {
        if (!doc.contains("created_at")) doc["created_at"] = iso(-3600);
        if (!doc.contains("state")) doc["state"] = "committed";
        cards.insert(id, lcCard(id, doc));
    };
    put("lp_run", {{"run", {{"status", "running"}, {"updated_at", iso(-60)}}}});
    put("lp_queued", {{"run", {{"status", "queued"}, {"updated_at", iso(-60)}}}});
    put("lp_due", {{"due_at", iso(600)}, {"has_time", true}});
    // The retry is due at 400 seconds, the proposal below reaches three days (259,200 seconds) of
    // age at 500, and lp_due is due at 600. The clock stands at 240 after the second step and at
    // 1,200 after the fourth, so all three marks are passed within one advance.
    put("lp_retry", {{"run", {{"status", "failed"}, {"retry_at", iso(400)}, {"updated_at", iso(-60)}}}});
    put("lp_idea", {{"state", "proposed"}, {"created_at", iso(-259'200 + 500)}});
    put("lp_plain", {});
    const auto publish = [&] {
        // A QHash gives its values in no fixed order; sorting by id keeps the order of the
        // published cards the same from step to step.
        QList<LoopPtr> list = cards.values();
        std::sort(list.begin(), list.end(), [](const LoopPtr &a, const LoopPtr &b) { return a->id < b->id; });
        controller._setLoops(list);
    };
    publish();
    struct Step {
        const char *name;
        int seconds;
        std::function<void()> change;
    };
    // In each step the clock moves first and the change follows, so times written by a change
    // count from the new instant. Zero seconds leaves the clock alone, and an empty change
    // publishes nothing.
    const QList<Step> steps = {
        {"a minute", 60, {}},
        {"the run's heartbeat goes stale, the queue waits for a computer", 180, {}},
        {"a card edited", 0, [&] { put("lp_plain", {{"due_at", iso(900)}, {"has_time", true}}); }},
        {"the edited card comes due", 960, {}},
        {"a run starts", 0, [&] { put("lp_due", {{"run", {{"status", "running"}, {"updated_at", iso(0)}}}}); }},
        {"the retry comes", 120, {}},
        {"a run ends", 60, [&] { put("lp_due", {{"run", {{"status", "done"}, {"updated_at", iso(0)}}}}); }},
        {"a card deleted", 60, [&] { cards.remove("lp_queued"); }},
        {"the filter", 0, [&] { controller.setFilter(BoardFilter{BoardFilterMode::mine, std::nullopt, std::nullopt}); }},
        {"the proposal's life ends", 600, {}},
        {"an hour on", 3600, {}},
    };
    QString last = lcBoard(*controller.snapshot());
    // Counts the steps after which the board text differs from the one before, so that the
    // comparison cannot pass merely because nothing on the board ever moved.
    int moved = 0;
    for (const Step &step : steps) {
        if (step.seconds) advance(std::chrono::seconds(step.seconds));
        // An empty std::function tests as false, which marks the steps where time alone does the
        // work. In those the controller has to notice the new minute without being handed cards
        // again.
        if (step.change) {
            step.change();
            publish();
        }
        const std::shared_ptr<const ActivitySnapshot> snap = controller.snapshot();
        // Read anew in each step, then copied into the predicate below, which answers whether a
        // card's run is waiting for a computer.
        const QList<RunDevice> online = RunStatusView::onlineDevices(DevicePresence::instance().devices());
        // Built from the snapshot's own cards, columns, filter and instant, so any difference
        // comes from what the controller kept over from earlier. The instant is snap->now() and
        // not the clock, because a cached snapshot may be some seconds old within its minute.
        const ActivitySnapshot fresh(
            LoopsController::canonicalOf(), snap->cards(), snap->columns(), snap->filter(), LoopsController::isAvatarOf(),
            snap->now(), snap->offBoardColumnIds(), [online](const Loop &card, Timestamp at) {
                return RunStatusView::of(card, at, online).key == QLatin1String("needs_computer");
            });
        const QString text = lcBoard(*snap);
        EXPECT_EQ(text, lcBoard(fresh)) << step.name;
        if (text != last) ++moved;
        last = text;
    }
    // At least five of the eleven steps have to change the board.
    EXPECT_GE(moved, 5) << "the steps move cards between columns";
}

TEST_F(LoopsControllerCards, PendingApprovalsBecomeCardsThatAreNeverWritten) {
    // The approval gets its card id from the event id: ev_1 becomes ar_ev_1, as the logged refusal
    // shows. No loop document stands behind such a card.
    controller.setApprovals({ActionRequiredItem::fromJson(
        {{"eventId", "ev_1"}, {"title", "Post this?"}, {"status", "pending"},
         {"createdAt", toStd(QDateTime::fromMSecsSinceEpoch(clock->now().millis(), Qt::UTC).toString(Qt::ISODateWithMs))}})});
    ASSERT_EQ(controller.cards().size(), 1);
    const LoopPtr virtualCard = controller.cards()[0];
    EXPECT_TRUE(virtualCard->isVirtual());

    test::MessageCapture log;
    // Cleared just before the actions, so that any entry found afterwards comes from one of them.
    admin.clearJournal();
    runTask(controller.snooze(virtualCard));
    runTask(controller.drop(virtualCard));
    runTask(controller.file(virtualCard));
    runTask(controller.dropOn(virtualCard, column("later", "later"), clock->now()));
    // Gives work that is still pending the chance to run; without it a late write could slip past
    // the empty-journal check.
    settle();
    EXPECT_TRUE(admin.journal().empty());
    EXPECT_TRUE(log.texts().contains("LoopsController: refused a write to synthesized card ar_ev_1 — an approval is answered "
                             "through its own sheet, not by patching a loop that does not exist."));
}

TEST_F(LoopsControllerCards, ToggleDoneFileAndReorder) {
    const LoopPtr running = store("lp_run", {{"run", {{"status", "running"}}}});
    admin.clearJournal();
    // A card whose run is still going is left alone: the toggle writes nothing and raises no
    // error, unlike filing it further down.
    runTask(controller.toggleDone(running));
    settle();
    EXPECT_TRUE(admin.journal().empty());

    // Here the toggle goes the other way: a done card with a finished run returns to committed,
    // while the plain card below goes to done.
    const LoopPtr doneRun = store("lp_done", {{"state", "done"}, {"run", {{"status", "done"}}}});
    runTask(controller.toggleDone(doneRun));
    EXPECT_EQ(read("lp_done").value("state", ""), "committed");

    const LoopPtr plain = store("lp_plain", Json::object());
    runTask(controller.toggleDone(plain));
    EXPECT_EQ(read("lp_plain").value("state", ""), "done");

    // Filing a running card is refused with the reason the card shows.
    try {
        // The error passes through runTask to this point. If nothing is thrown, the next line
        // records the failure, since the catch block would simply be skipped.
        runTask(controller.file(running));
        ADD_FAILURE() << "filed a running card";
    } catch (const CardStateError &e) {
        EXPECT_EQ(e.message(), "Stop the task before archiving.");
    }
    // An absent field counts as false, so this holds whether filed was never written or was
    // written as false.
    EXPECT_FALSE(read("lp_run").value("filed", false));
}

TEST_F(LoopsControllerCards, DropsWriteWhatTheColumnAsks) {
    // One zone east and one west of UTC: due times are meant in the person's local time, and a
    // mix-up with UTC would shift the hour in opposite directions.
    const char *zones[] = {"Europe/Berlin", "America/New_York"};
    for (const char *zoneName : zones) {
        // The zone belongs to the whole process, so the old value is kept and put back at the end
        // of each round.
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", zoneName);
        // Makes the C library read TZ again; changing the variable alone need not affect local
        // times already set up.
        tzset();
        SCOPED_TRACE(zoneName);
        // 16:59 on the last day of February.
        const Timestamp now = Timestamp::fromDateTime(QDateTime(QDate(2026, 2, 28), QTime(16, 59), Qt::LocalTime));

        const LoopPtr filed = store("lp_filed", {{"column_id", "col_x"}, {"state", "committed"}});
        // Dropping on a built-in column takes the card out of its custom one and sets the fields
        // that place it there. At 16:59 the card falls due at 17:00 the same day, and next_fire_at
        // has to equal due_at.
        runTask(controller.dropOn(filed, column("today", "today"), now));
        Json doc = read("lp_filed");
        EXPECT_TRUE(doc["column_id"].is_null());
        EXPECT_EQ(doc["state"], "scheduled");
        EXPECT_EQ(doc["has_time"], true);
        const auto due = Loop::_ts(&doc["due_at"]);
        ASSERT_TRUE(due);
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(due->millis(), Qt::LocalTime).toString("yyyy-MM-dd HH:mm"), "2026-02-28 17:00");
        EXPECT_EQ(doc["next_fire_at"], doc["due_at"]);

        const LoopPtr later = store("lp_later", Json::object());
        // Later means the next day at 09:00. 2026 is no leap year, so the day after 28 February is
        // 1 March.
        runTask(controller.dropOn(later, column("later", "later"), now));
        doc = read("lp_later");
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(Loop::_ts(&doc["due_at"])->millis(), Qt::LocalTime).toString("yyyy-MM-dd HH:mm"),
                  "2026-03-01 09:00");

        // Anytime undoes a schedule: both times become null and the state goes from scheduled back
        // to committed.
        const LoopPtr dated = store("lp_dated", {{"due_at", "2026-02-27T10:00:00.000Z"}, {"has_time", true}, {"state", "scheduled"}});
        runTask(controller.dropOn(dated, column("any", "anytime"), now));
        doc = read("lp_dated");
        EXPECT_TRUE(doc["due_at"].is_null());
        EXPECT_TRUE(doc["next_fire_at"].is_null());
        EXPECT_EQ(doc["state"], "committed");

        // A custom column is the case where the card's place is stored as the column's id.
        runTask(controller.dropOn(store("lp_custom", Json::object()), column("col_y", "custom"), now));
        EXPECT_EQ(read("lp_custom")["column_id"], "col_y");

        // Done completes a card without a run, and leaves one with a run alone.
        runTask(controller.dropOn(store("lp_plain", Json::object()), column("done", "done"), now));
        EXPECT_EQ(read("lp_plain")["state"], "done");
        runTask(controller.dropOn(store("lp_running", {{"state", "committed"}, {"run", {{"status", "running"}}}}), column("done", "done"), now));
        EXPECT_EQ(read("lp_running")["state"], "committed");

        // The journal is cleared again after the first drop because store itself writes a
        // document. The second drop uses a card built without storing, so an empty journal shows
        // that the waiting column asks for no write.
        admin.clearJournal();
        runTask(controller.dropOn(store("lp_w", Json::object()), column("w", "waiting"), now));
        admin.clearJournal();
        runTask(controller.dropOn(lcCard("lp_w"), column("w", "waiting"), now));
        settle();
        EXPECT_TRUE(admin.journal().empty());

        // An empty value is treated as not set, so the variable is removed instead of being left
        // behind as an empty string.
        if (saved.isEmpty()) qunsetenv("TZ");
        else qputenv("TZ", saved);
        tzset();
    }
}

// A queued run that no online computer can take sits with the paused cards, and moves to the
// working ones as soon as such a computer joins the person's roster.
TEST_F(LoopsControllerCards, AQueuedRunWaitsForAComputerUntilOneComesOnline) {
    DevicePresence &presence = DevicePresence::instance();
    presence.applyRoster(Json::array());
    // The run is queued at the present instant, so the 180 seconds it may wait for a pick-up start
    // here.
    const std::string queuedAt = toStd(*Loop::_iso(clock->now()));
    controller._setLoops({lcCard("lp_queued", {{"state", "committed"}, {"run", {{"status", "queued"}, {"queued_at", queuedAt}}}})});
    const auto ids = [](const QList<LoopPtr> &cards) {
        QStringList out;
        for (const LoopPtr &c : cards) out << c->id;
        return out;
    };
    EXPECT_EQ(ids(controller.snapshot()->paused()), QStringList({"lp_queued"})) << "no computer online";
    EXPECT_TRUE(controller.snapshot()->workingNow().isEmpty());

    // A phone cannot coordinate activity; a desktop that opens editors and notifies can.
    presence.applyRoster(Json::array({Json{{"id", "ph"}, {"name", "Phone"}, {"platform", "ios"}, {"form", "phone"}}}));
    EXPECT_EQ(ids(controller.snapshot()->paused()), QStringList({"lp_queued"}));
    presence.applyRoster(Json::array({Json{{"id", "d1"}, {"name", "Laptop"}, {"platform", "linux"},
                                           {"services", Json::array({"open_editor", "notify_user"})}}}));
    // The clock has not moved since the last read, so the roster change alone has to make the
    // controller drop its cached snapshot.
    EXPECT_TRUE(controller.snapshot()->paused().isEmpty());
    EXPECT_EQ(ids(controller.snapshot()->workingNow()), QStringList({"lp_queued"})) << "starting on the laptop";

    // Nobody picked it up for more than 180 s: waiting for a computer again.
    advance(std::chrono::seconds(181));
    EXPECT_EQ(ids(controller.snapshot()->paused()), QStringList({"lp_queued"}));
    // Takes the laptop out of the shared roster, so that later tests do not find a computer
    // online.
    presence.applyRoster(Json::array());
}

TEST(LoopsControllerAsks, SplitByCardAndSynthesizedCards) {
    // A fixed instant keeps the ages below exact; at(5) is five minutes before it, so a larger
    // number is an older ask.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'780'000'000'000, Qt::UTC);
    const auto at = [&](int minutesBack) { return toStd(now.addSecs(-60 * minutesBack).toUTC().toString(Qt::ISODateWithMs)); };
    // a1 and a2 belong to the same card: chat_run_lp_card1 names lp_card1 with or without the
    // c_legacy_ prefix. a3 and a4 come from ordinary chats and stay loose, and a5 is already
    // answered.
    const QList<Json> records{
        {{"id", "a1"}, {"status", "pending_approval"}, {"what", "Run a script"}, {"conversationId", "chat_run_lp_card1"}, {"createdAt", at(5)}},
        {{"id", "a2"}, {"status", "pending_approval"}, {"what", "Delete files"}, {"conversationId", "c_legacy_chat_run_lp_card1"}, {"createdAt", at(3)}},
        {{"id", "a3"}, {"status", "pending_approval"}, {"what", "Open a page"}, {"conversationId", "c_123"}, {"createdAt", at(4)}},
        {{"id", "a4"}, {"status", "pending_approval"}, {"what", "Install"}, {"conversationId", "c_124"}, {"createdAt", at(1)}},
        {{"id", "a5"}, {"status", "approved"}, {"what", "Done already"}, {"conversationId", "c_125"}, {"createdAt", at(1)}},
    };
    const LoopsController::SplitAsks split = LoopsController::splitAsks(records, now);
    ASSERT_TRUE(split.byCard.contains("lp_card1"));
    // a2 was made three minutes back and a1 five, so a2 is kept although both are still pending.
    EXPECT_EQ(split.byCard.value("lp_card1").id, "a2");  // the later ask for the card
    QStringList loose;
    for (const RequestModel &r : split.loose) loose << r.id;
    EXPECT_EQ(loose, QStringList({"a4", "a3"}));  // newest first; the answered one is gone

    // Each loose ask becomes a virtual card, with ar_device_ before the ask's id. It keeps the
    // ask's conversation id and reports that its run needs a decision.
    const QList<LoopPtr> cards = LoopsController::askCards(split.loose, now);
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->id, "ar_device_a4");
    EXPECT_TRUE(cards[0]->isVirtual());
    EXPECT_TRUE(cards[0]->runNeedsDecision());
    EXPECT_EQ(cards[0]->conversationId.value_or(""), "c_124");
    // A lapsed ask makes no card.
    EXPECT_TRUE(LoopsController::askCards(split.loose, now.addDays(30)).isEmpty());

    // On the board: the card's ask marks its run in the merged cards only; loose asks follow as cards.
    platform::ScopedManualClock clock(platform::Timestamp::fromDateTime(now));
    // Created after the manual clock is set to the asks' own time, so the controller works at that
    // instant and not at the real date.
    LoopsController controller;
    const LoopPtr stored = lcCard("lp_card1", {{"run", {{"status", "running"}}}});
    controller._setLoops({stored});
    controller.setComputerAsks(split);
    const QList<LoopPtr> merged = controller.cards();
    // One stored card and two loose asks. a1 gives no card of its own, because the later ask took
    // its place on lp_card1.
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged[0]->runMap().value("computer_ask", ""), "a2");
    // The mark goes on a merged copy; the card from _setLoops is shared and stays as it was given.
    EXPECT_FALSE(controller.loops()[0]->runMap().contains("computer_ask"));
    EXPECT_EQ(merged[1]->id, "ar_device_a4");
}
