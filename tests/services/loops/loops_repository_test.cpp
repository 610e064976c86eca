/*
 * Drives the loops repository against a test cloud and checks what it leaves stored, returns,
 * streams or refuses. Most tests follow one path: the admin handle writes a raw document, the card
 * is read back into memory, a repository call runs to its end, and the stored document is read
 * again. The in-memory card is a snapshot, so changing the stored one after reading it is how the
 * tests stage a deleted card or an edit from elsewhere. Stream tests collect what the callbacks
 * deliver and wait on a condition before asserting. Times written by the repository are compared
 * with the fixture's clock, and the stored paths belong to the one account that the setup signs
 * in.
 */
#include <gtest/gtest.h>
#include <QRegularExpression>

#include "signed_in_cloud.h"

#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/text/text_forms.h"
#include "services/loops/loops_repository.h"

using namespace qh;
using platform::Timestamp;
using platform::cloud::CloudMap;
using test::runTask;

namespace {

// Builds the instant from local wall-clock parts, so expectations such as 09:00 on the due day
// follow the machine's time zone instead of assuming UTC.
Timestamp repoLocalAt(int y, int m, int d, int h, int min) {
    return Timestamp::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime));
}
// Uses the card's own formatter, so expected strings have the stored format, microseconds
// included. The result of _iso is dereferenced unchecked, which relies on it holding a value for a
// real instant.
QString repoIso(Timestamp t) { return *Loop::_iso(t); }

// Shared fixture for the card tests and, through BoardStorageTest, the board tests. Documents are
// seeded and inspected through admin rather than through repo, so a check does not depend on the
// code it is checking, and reads keep working after signOut().
class LoopsRepositoryTest : public test::SignedInCloudTest {
protected:
    LoopsRepository repo;

    // The id must stay the same as the one written into path(), or the helpers would look at
    // another account's documents than the repository does.
    void SetUp() override { signIn(QStringLiteral("u1")); }

    QString path(const QString &id) const { return QStringLiteral("users/u1/loops/") + id; }
    void store(const QString &id, const Json &doc) { admin.set(path(id), CloudMap::fromJson(doc)); }
    // Returns nullopt when there is no document, so a test can tell a missing card from one with
    // empty fields.
    std::optional<Json> stored(const QString &id) {
        const auto data = admin.read(path(id));
        if (!data) return std::nullopt;
        return platform::cloud::toJson(*data);
    }
    // The card must already be stored, because the optional is dereferenced without a check. The
    // result is a copy that does not follow later writes, so the moment of this call decides which
    // version a test holds.
    Loop cardOf(const QString &id) { return Loop::fromFirestore(id, *stored(id)); }
    // Runs the task to its end and turns a LoopWriteRefused into its message. An empty string
    // means the write was not refused, which is why some tests compare with "". Exceptions of
    // other types are not caught here and fail the test.
    QString refusal(QCoro::Task<> task) {
        try {
            runTask(std::move(task));
        } catch (const LoopWriteRefused &e) {
            return e.message();
        }
        return {};
    }
};

} // namespace

TEST_F(LoopsRepositoryTest, CreateWritesTheWholeCard) {
    const LoopPtr plain = runTask(repo.create({.note = QStringLiteral(" n "), .text = QStringLiteral("  Call mum ")}));
    EXPECT_TRUE(QRegularExpression("^lp_[0-9a-f]{32}$").match(plain->id).hasMatch()) << plain->id.toStdString();
    const Json doc = *stored(plain->id);
    EXPECT_EQ(doc["text"], "Call mum");
    EXPECT_EQ(doc["note"], "n");
    EXPECT_EQ(doc["state"], "committed");
    EXPECT_TRUE(doc["next_fire_at"].is_null());
    // An exact match is possible because the fixture's clock is expected to give the same instant
    // during the write and here.
    EXPECT_EQ(doc["created_at"], toStd(repoIso(clock->now())));

    // A due day without a time fires at 09:00 local that day.
    const LoopPtr dated = runTask(repo.create({.due = repoLocalAt(2026, 5, 3, 0, 0), .text = QStringLiteral("Pay rent")}));
    EXPECT_EQ(stored(dated->id)->value("state", ""), "scheduled");
    EXPECT_EQ(dated->nextFireAt, repoLocalAt(2026, 5, 3, 9, 0));

    // An agent task queues a run at once; a refusal of the assignment writes nothing.
    const LoopPtr job = runTask(repo.create({.text = QStringLiteral("Draft post"), .agentTask = Json{{"prompt", "Draft a post"}},
                                             .assignee = QStringLiteral("primary")}));
    EXPECT_EQ(job->runStatus(), "queued");
    EXPECT_EQ(stored(job->id).value()["run"]["prompt"], "Draft a post");
    // The prompt is a single space, which counts as no title. The card text "x" does not stand in
    // for it.
    const LoopsRepository::NewCard untitled{.text = QStringLiteral("x"), .agentTask = Json{{"prompt", " "}},
                                            .assignee = QStringLiteral("primary")};
    // refusal() takes a task without a value, so this coroutine awaits create() and drops the
    // card. It reaches untitled through the lambda's captures, so the lambda must outlive the
    // task; keeping it in a named local does that.
    const auto createUntitled = [&]() -> QCoro::Task<> { co_await repo.create(untitled); };
    EXPECT_EQ(refusal(createUntitled()), "Choose an agent and give the task a title first.");
    // The three documents are the plain card, the dated card and the agent job. A fourth would
    // mean the refused create had stored something before it threw.
    EXPECT_EQ(admin.dump(QStringLiteral("users/u1/loops")).size(), 3u);
}

TEST_F(LoopsRepositoryTest, WritesToADeletedCardDoNotBringItBack) {
    store("lp_gone", {{"text", "Old reminder"}, {"state", "scheduled"}});
    // Read before the removal, so card still describes a document that is about to vanish, as a
    // screen that has not refreshed would.
    const Loop card = cardOf("lp_gone");
    admin.remove(path("lp_gone"));
    // These three report a missing card through a false result, while archiving and assigning
    // below throw with a message. Callers have to handle the two styles differently.
    EXPECT_FALSE(runTask(repo.markDone(card)));
    EXPECT_FALSE(runTask(repo.snooze(card, std::chrono::hours(1))));
    EXPECT_FALSE(runTask(repo.setColumn(card, QStringLiteral("col1"))));
    // Checks the store as well as the results: a write that creates missing documents could return
    // false and still leave a partial card behind.
    EXPECT_FALSE(stored("lp_gone"));
    EXPECT_EQ(refusal(repo.setArchived(card, true)), "Task no longer exists");
    EXPECT_EQ(refusal(repo.assignTask(card, QStringLiteral("primary"), std::nullopt)), "This card no longer exists.");
}

TEST_F(LoopsRepositoryTest, SignedOutWritesAreRefused) {
    signOut();
    const LoopsRepository::NewCard card{.text = QStringLiteral("x")};
    // As in the create test, the wrappers discard any result so that the task fits refusal(), and
    // they are named so that their captures last until the task ends.
    const auto create = [&]() -> QCoro::Task<> { co_await repo.create(card); };
    const auto patch = [&]() -> QCoro::Task<> { co_await repo.patch(QStringLiteral("lp_1"), Json::object()); };
    EXPECT_EQ(refusal(create()), "Not signed in");
    EXPECT_EQ(refusal(patch()), "Not signed in");
}

TEST_F(LoopsRepositoryTest, SnoozeMovesFromTheLaterOfNowAndTheNextFire) {
    const Timestamp now = clock->now();
    const Timestamp tomorrow10 = Timestamp::fromMicros(now.micros() + 86'400'000'000LL);
    // This card was due to fire a day ago. Adding an hour to that time would still lie in the
    // past, so the snooze has to count from now: 3'600'000'000 microseconds after it.
    store("lp_past", {{"text", "a"}, {"next_fire_at", toStd(repoIso(Timestamp::fromMicros(now.micros() - 86'400'000'000LL)))},
                      {"due_at", "2026-01-01T00:00:00.000Z"}});
    // This one fires a day from now, so an hour's snooze gives now plus 25 hours. Counting from
    // now would bring the reminder forward instead of delaying it.
    store("lp_future", {{"text", "b"}, {"next_fire_at", toStd(repoIso(tomorrow10))}});
    ASSERT_TRUE(runTask(repo.snooze(cardOf("lp_past"), std::chrono::hours(1))));
    ASSERT_TRUE(runTask(repo.snooze(cardOf("lp_future"), std::chrono::hours(1))));
    const Json past = *stored("lp_past");
    EXPECT_EQ(past["next_fire_at"], toStd(repoIso(Timestamp::fromMicros(now.micros() + 3'600'000'000LL))));
    // The due time moves along with the next fire, and the due time from before the snooze is kept
    // in snoozed_from. has_time becomes true because the new due time is an exact moment, not just
    // a day.
    EXPECT_EQ(past["due_at"], past["next_fire_at"]);
    EXPECT_EQ(past["snoozed_from"], "2026-01-01T00:00:00.000Z");
    EXPECT_EQ(past["has_time"], true);
    EXPECT_EQ(past["state"], "scheduled");
    EXPECT_EQ(stored("lp_future").value()["next_fire_at"], toStd(repoIso(Timestamp::fromMicros(tomorrow10.micros() + 3'600'000'000LL))));
}

TEST_F(LoopsRepositoryTest, ClosingAndReopeningCarryTheRun) {
    store("lp_wait", {{"text", "a"}, {"run", {{"status", "needs_input"}, {"needs", "Go?"}}}});
    // Closing a card must also end a run that waits for an answer; otherwise a dropped card would
    // keep asking its question.
    ASSERT_TRUE(runTask(repo.drop(cardOf("lp_wait"))));
    Json doc = *stored("lp_wait");
    EXPECT_EQ(doc["state"], "dropped");
    EXPECT_EQ(doc["run"]["status"], "cancelled");
    EXPECT_FALSE(doc["closed_at"].is_null());

    // The due time is local midnight with no has_time, so it stands for a whole day. Reopening
    // recomputes the next fire from it by the same rule as create(): 1 June at 00:00 gives 1 June
    // at 09:00.
    store("lp_done", {{"text", "b"}, {"state", "done"}, {"due_at", toStd(repoIso(repoLocalAt(2026, 6, 1, 0, 0)))},
                      {"run", {{"status", "done"}, {"finished_at", "2026-01-01T00:00:00.000Z"}}}});
    ASSERT_TRUE(runTask(repo.reopen(cardOf("lp_done"))));
    doc = *stored("lp_done");
    EXPECT_EQ(doc["state"], "scheduled");
    EXPECT_EQ(doc["next_fire_at"], toStd(repoIso(repoLocalAt(2026, 6, 1, 9, 0))));
    EXPECT_TRUE(doc["closed_at"].is_null());
    // A finished run does not start again by itself on reopening. It goes to needs_input with a
    // prompt for the user, and its finished_at is cleared so that it no longer looks complete.
    EXPECT_EQ(doc["run"]["status"], "needs_input");
    EXPECT_EQ(doc["run"]["needs"], "Reopened — continue when you are ready.");
    EXPECT_TRUE(doc["run"]["finished_at"].is_null());
}

TEST_F(LoopsRepositoryTest, OrderAndArchiveRules) {
    Loop a, b, c;
    a.sortOrder = 5;
    b.sortOrder = 3;
    c.createdAt = Timestamp::fromMillis(1'700'000'000'000);
    // Without a sort order, the position comes from the creation time in milliseconds divided by
    // 100'000: 1'700'000'000'000 becomes 17'000'000. With neither value it is 0.
    EXPECT_EQ(LoopsRepository::orderOf(c), 17'000'000);
    EXPECT_EQ(LoopsRepository::orderOf(Loop()), 0);
    store("lp_m", {{"text", "m"}});
    const Loop moved = cardOf("lp_m");
    // Each row holds the card above, the card below and the expected order. Higher values stand
    // higher on the board: between 5 and 3 gives 4, on top of 5 gives 6, under 3 gives 2, and an
    // empty column gives 0.
    const std::vector<std::tuple<std::optional<Loop>, std::optional<Loop>, double>> rows = {
        {a, b, 4}, {std::nullopt, a, 6}, {b, std::nullopt, 2}, {std::nullopt, std::nullopt, 0}};
    for (const auto &[above, below, want] : rows) {
        // The same snapshot is used for all four moves, although each move changes the stored
        // card. A reorder is therefore not refused for coming from an older copy, unlike
        // saveDraft().
        ASSERT_TRUE(runTask(repo.reorder(moved, above, below)));
        EXPECT_EQ(stored("lp_m").value()["sort_order"], want);
    }

    store("lp_run", {{"text", "r"}, {"run", {{"status", "running"}}}});
    EXPECT_EQ(refusal(repo.setArchived(cardOf("lp_run"), true)), "Stop the task before archiving.");
    // The refusal must come before the write, so the running card has no filed field at all.
    EXPECT_FALSE(stored("lp_run").value().contains("filed"));
    ASSERT_EQ(refusal(repo.setArchived(moved, true)), "");
    EXPECT_EQ(stored("lp_m").value()["filed"], true);
    ASSERT_EQ(refusal(repo.setArchived(moved, false)), "");
    // Taking a card out of the archive also records when that happened.
    EXPECT_EQ(stored("lp_m").value()["restored_at"], toStd(repoIso(clock->now())));
}

TEST_F(LoopsRepositoryTest, SaveDraftRefusesACardChangedElsewhere) {
    // The until date sits inside repeat, and the draft below does not carry it. It is stored here
    // to show that saving keeps what the editor does not know about.
    store("lp_d", {{"text", "a"}, {"updated_at", "2026-01-01T00:00:00.000Z"}, {"due_at", "2026-07-01T08:00:00.000Z"},
                   {"has_time", true}, {"state", "scheduled"}, {"next_fire_at", "2026-07-01T08:00:00.000Z"},
                   {"repeat", {{"freq", "none"}, {"until", "2027-01-01"}}}});
    const Loop opened = cardOf("lp_d");
    // due and hasTime are copied from the opened card, so the save counts as no change of
    // schedule. Text and note carry outer spaces to show that both are trimmed.
    LoopsRepository::Draft same{.due = opened.dueAt, .hasTime = true, .kind = QStringLiteral("ship"),
                                .note = QStringLiteral(" note "), .text = QStringLiteral(" New ")};
    ASSERT_EQ(refusal(repo.saveDraft(opened, same)), "");
    const Json doc = *stored("lp_d");
    EXPECT_EQ(doc["text"], "New");
    EXPECT_EQ(doc["note"], "note");
    EXPECT_EQ(doc["repeat"]["until"], "2027-01-01");
    EXPECT_EQ(doc["next_fire_at"], "2026-07-01T08:00:00.000Z");  // same time: schedule untouched
    // The editor's copy is now older than the stored card.
    EXPECT_EQ(refusal(repo.saveDraft(opened, same)), "This card changed on another device. Reopen it before saving.");
}

TEST_F(LoopsRepositoryTest, OnlyOneComputerTakesAnOccurrence) {
    const QString due = QStringLiteral("2026-05-01T07:00:00.123456Z");  // microseconds, as the server writes them
    store("lp_r", {{"text", "Stretch"}, {"state", "scheduled"}, {"next_fire_at", toStd(due)},
                   {"updated_at", "2026-04-01T00:00:00.000Z"}, {"repeat", {{"freq", "daily"}}}});
    const Loop seen = cardOf("lp_r");
    // All six fractional digits must survive parsing and formatting. If the time were cut to .123,
    // it would no longer equal the stored .123456 and the occurrence would look as if it had
    // moved.
    EXPECT_EQ(repoIso(*seen.nextFireAt), due);
    const Timestamp next = *platform::text::parseIso(u"2026-05-02T07:00:00Z");
    // The claim moves the card to the next occurrence in the same step that takes this one. That
    // is what lets a second computer, still holding the old snapshot, find out that it came too
    // late.
    EXPECT_TRUE(runTask(repo.claimForLocalFire(seen, next)));
    EXPECT_FALSE(runTask(repo.claimForLocalFire(seen, next)));  // the second sees the moved occurrence
    const Json doc = *stored("lp_r");
    EXPECT_EQ(doc["next_fire_at"], "2026-05-02T07:00:00.000Z");
    EXPECT_EQ(doc["due_at"], "2026-05-02T07:00:00.000Z");
    EXPECT_EQ(doc["fired_by"], "desktop");
    // The card has no agent task, so firing it is only a reminder and queues no run.
    EXPECT_FALSE(doc.contains("run"));

    // A one-off agent card gets a queued run for this computer; its due time stays.
    store("lp_a", {{"text", "Write it"}, {"state", "scheduled"}, {"next_fire_at", toStd(due)}, {"due_at", toStd(due)},
                   {"agent_task", {{"prompt", "Write the summary"}, {"requires", {"files"}}}}});
    // Passing nullopt means there is no later occurrence: next_fire_at is cleared so the card
    // cannot fire again. The last argument is the device that should carry out the run.
    ASSERT_TRUE(runTask(repo.claimForLocalFire(cardOf("lp_a"), std::nullopt, QStringLiteral("zqd_1"))));
    const Json agent = *stored("lp_a");
    EXPECT_TRUE(agent["next_fire_at"].is_null());
    EXPECT_EQ(agent["due_at"], toStd(due));
    // The whole object is compared, so an extra or missing field fails too. The card names no
    // agent, and primary is filled in; the conversation id is chat_run_ followed by the card id,
    // so it can be worked out from the card alone.
    EXPECT_EQ(agent["run"], (Json{{"status", "queued"}, {"phase", "queued"}, {"agent_id", "primary"},
                                  {"prompt", "Write the summary"}, {"requires", {"files"}}, {"executor_device", "zqd_1"},
                                  {"conversation_id", "chat_run_lp_a"}, {"queued_at", toStd(repoIso(clock->now()))},
                                  {"updated_at", toStd(repoIso(clock->now()))}}));

    // Changed since it was read, filed, or holding a time that is not text: not fired here.
    store("lp_f", {{"text", "x"}, {"next_fire_at", toStd(due)}, {"filed", true}});
    EXPECT_FALSE(runTask(repo.claimForLocalFire(cardOf("lp_f"), std::nullopt)));
    store("lp_t", {{"text", "x"}, {"next_fire_at", toStd(due)}});
    const Loop before = cardOf("lp_t");
    // Only updated_at changes and the fire time stays equal, so this shows that the claim compares
    // both. Matching the occurrence alone would fire a card that was edited in the meantime.
    admin.merge(path("lp_t"), CloudMap::fromJson({{"updated_at", "2026-04-02T00:00:00.000Z"}}));
    EXPECT_FALSE(runTask(repo.claimForLocalFire(before, std::nullopt)));
    // Stores the fire time as a native timestamp value instead of text. It is the same instant as
    // in the other cards, yet the claim is refused because of the type.
    CloudMap stamped = CloudMap::fromJson({{"text", "x"}});
    stamped.insert(QStringLiteral("next_fire_at"), platform::cloud::CloudValue(*platform::text::parseIso(due)));
    admin.set(path("lp_ts"), stamped);
    EXPECT_FALSE(runTask(repo.claimForLocalFire(cardOf("lp_ts"), std::nullopt)));
}

TEST_F(LoopsRepositoryTest, LiveViewMergesAndSkipsBadCards) {
    store("lp_1", {{"text", "Running"}, {"updated_at", "2026-04-01T00:00:00.000Z"}, {"run", {{"status", "running"}}}});
    store("lp_2", {{"text", "Scheduled"}, {"state", "scheduled"}, {"updated_at", "2026-04-02T00:00:00.000Z"}});
    // Two cards that must not appear, for different reasons: this one cannot be parsed because its
    // text is a number, and the next one is well formed but marked with invalid_at.
    store("lp_bad", {{"text", 42}, {"updated_at", "2026-04-03T00:00:00.000Z"}});
    store("lp_gone", {{"text", "x"}, {"invalid_at", "2026-04-01"}, {"updated_at", "2026-04-04T00:00:00.000Z"}});
    std::vector<LoopsView> views;
    platform::Subscription sub = repo.streamLoopsView([&](const LoopsView &v) { views.push_back(v); });
    ASSERT_TRUE(test::waitUntil([&] { return !views.empty(); }));
    // The first view may arrive before the results of every query are in, so the test lets pending
    // work finish before it reads the last view.
    settle();
    QStringList ids;
    for (const LoopPtr &c : views.back().cards) ids << c->id;
    ids.sort();
    // The running card is one card although two queries hold it; the bad card is left out.
    EXPECT_EQ(ids, (QStringList{"lp_1", "lp_2"}));
    EXPECT_FALSE(views.back().hasMore);

    // A change re-reads that card only.
    const LoopPtr scheduled = [&] {
        for (const LoopPtr &c : views.back().cards) {
            if (c->id == "lp_2") return c;
        }
        return LoopPtr();
    }();
    // Counted before the change, so the wait ends only on a view delivered after it.
    const size_t before = views.size();
    admin.merge(path("lp_1"), CloudMap::fromJson({{"text", "Running 2"}, {"updated_at", "2026-04-05T00:00:00.000Z"}}));
    ASSERT_TRUE(test::waitUntil([&] { return views.size() > before; }));
    settle();
    bool sameObject = false;
    for (const LoopPtr &c : views.back().cards) {
        if (c->id == "lp_1") {
            EXPECT_EQ(c->text, "Running 2");
        }
        if (c->id == "lp_2") sameObject = c.get() == scheduled.get();
    }
    // An unchanged card keeps its very object across views, so a consumer can compare pointers to
    // see which cards changed.
    EXPECT_TRUE(sameObject);

    signOut();
    // Signing out delivers an empty view while the subscription stays open, so the last account's
    // cards do not remain on show.
    ASSERT_TRUE(test::waitUntil([&] { return views.back().cards.isEmpty(); }));
    sub.cancel();
}

TEST_F(LoopsRepositoryTest, ReadsOfOneCardAndOfClosedRanges) {
    // The range includes its start and excludes its end. 23:59 on 9 March belongs to that day,
    // while 00:00 on 10 March, exactly the end passed in, does not, so neighbouring days never
    // share a card.
    store("lp_mon", {{"text", "m"}, {"closed_at", toStd(repoIso(repoLocalAt(2026, 3, 9, 23, 59)))}});
    store("lp_tue", {{"text", "t"}, {"closed_at", toStd(repoIso(repoLocalAt(2026, 3, 10, 0, 0)))}});
    const QList<LoopPtr> monday = runTask(repo.fetchClosedBetween(repoLocalAt(2026, 3, 9, 0, 0), repoLocalAt(2026, 3, 10, 0, 0)));
    ASSERT_EQ(monday.size(), 1);
    EXPECT_EQ(monday[0]->id, "lp_mon");

    store("lp_inv", {{"text", "i"}, {"invalid_at", "x"}});
    // Reading one card by id ignores invalid_at, although the live view leaves such cards out.
    // Only a missing document gives an empty result.
    EXPECT_EQ(runTask(repo.fetchLoop(QStringLiteral("lp_inv")))->text, "i");
    EXPECT_FALSE(runTask(repo.fetchLoop(QStringLiteral("lp_none"))));
}

TEST(LoopsRepositoryBrowserChats, OpenElsewhereWithinTenMinutes) {
    const Timestamp now = Timestamp::fromMillis(1'800'000'000'000);
    const std::int64_t ms = now.millis();
    // One session per rule. 600'000 ms is exactly ten minutes and still counts, while one
    // millisecond more does not. Sessions of this device (compared after trimming), of the desktop
    // client, superseded ones and those whose lastSeen is not a number are left out. An id of the
    // form chat_ plus digits is returned with c_legacy_ in front.
    const QList<Json> sessions = {
        {{"conversationId", "chat_1700000000000"}, {"lastSeen", ms - 600'000}},
        {{"conversationId", "c_x"}, {"lastSeen", ms - 600'001}},
        {{"conversationId", "c_here"}, {"lastSeen", ms}, {"executorDevice", " zqd_me "}},
        {{"conversationId", "c_app"}, {"lastSeen", ms}, {"client", "desktop"}},
        {{"conversationId", "c_old"}, {"lastSeen", ms}, {"supersededBy", "s2"}},
        {{"conversationId", "c_text"}, {"lastSeen", "now"}},
        {{"conversationId", "c_ok"}, {"lastSeen", ms}, {"client", "browser"}},
    };
    EXPECT_EQ(LoopsRepository::browserChatsOf(sessions, now, QStringLiteral("zqd_me")),
              (QStringList{"c_legacy_chat_1700000000000", "c_ok"}));
}

namespace {

// Adds access to the stored columns, again through admin. The cards of the base fixture stay
// available, because deleting a board also changes cards.
class BoardStorageTest : public LoopsRepositoryTest {
protected:
    QString colPath(const QString &id) const { return QStringLiteral("users/u1/board_columns/") + id; }
    void storeColumn(const QString &id, const Json &doc) { admin.set(colPath(id), CloudMap::fromJson(doc)); }
    std::optional<Json> column(const QString &id) {
        const auto data = admin.read(colPath(id));
        if (!data) return std::nullopt;
        return platform::cloud::toJson(*data);
    }
    // Writes each column as board/id in the order delivered, so one comparison covers membership,
    // board and order.
    static QStringList idsOf(const QList<BoardColumn> &columns) {
        QStringList out;
        for (const BoardColumn &c : columns) out << c.boardId + QLatin1Char('/') + c.id;
        return out;
    }
    static QStringList builtInIds() {
        QStringList out;
        for (const BoardColumn &c : BoardColumn::defaults()) out << QStringLiteral("main/") + c.id;
        return out;
    }
};

} // namespace

TEST_F(BoardStorageTest, ColumnStreamHealsFollowsTheSignInAndSkipsBadRecords) {
    std::vector<QList<BoardColumn>> seen;
    std::vector<QString> errors;
    platform::Subscription sub = repo.streamColumns([&](const QList<BoardColumn> &c) { seen.push_back(c); },
                                                    [&](std::exception_ptr) { errors.push_back("error"); });
    ASSERT_TRUE(test::waitUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(idsOf(seen.back()), builtInIds());  // nothing stored yet

    // Columns only of an added board: that board healed (never completed), then the main built-ins.
    storeColumn("b_doing", {{"title", "Doing"}, {"rule", "custom"}, {"order", 1}, {"board_id", "bd_1"}});
    storeColumn("b_todo", {{"title", "To do"}, {"rule", "custom"}, {"order", 0}, {"board_id", "bd_1"}});
    // Eleven is the two columns of bd_1 plus the nine built-in ones of the main board.
    ASSERT_TRUE(test::waitUntil([&] { return seen.back().size() == 11; }));
    EXPECT_EQ(idsOf(seen.back()), QStringList({"bd_1/b_todo", "bd_1/b_doing"}) + builtInIds());

    // A column of the wrong shape is skipped; the rest still arrive and the stream goes on.
    storeColumn("broken", {{"title", 12}, {"board_id", "bd_1"}});
    // Has no board_id and therefore belongs to main, and its unknown rule does not get it skipped.
    // The total becomes 12: two for bd_1, this one and the nine built-ins.
    storeColumn("c_main", {{"title", "Mine"}, {"rule", "odd"}});
    ASSERT_TRUE(test::waitUntil([&] { return seen.back().size() == 12; }));
    EXPECT_TRUE(idsOf(seen.back()).contains("main/c_main"));
    EXPECT_FALSE(idsOf(seen.back()).join(',').contains("broken"));
    // A malformed column is dropped silently. The error callback is not used for single bad
    // records.
    EXPECT_TRUE(errors.empty());

    signOut();
    ASSERT_TRUE(test::waitUntil([&] { return seen.back().size() == 9; }));
    EXPECT_EQ(idsOf(seen.back()), builtInIds());
    sub.cancel();
}

TEST_F(BoardStorageTest, BoardStreamSkipsABadBoard) {
    admin.set("users/u1/activity_boards/bd_1", CloudMap::fromJson({{"title", " Work "}, {"order", 1}}));
    // The order is text instead of a number, which makes the whole board unreadable. It is left
    // out and does not fall back to a default order.
    admin.set("users/u1/activity_boards/bd_2", CloudMap::fromJson({{"title", "Home"}, {"order", "first"}}));
    std::vector<QList<Board>> seen;
    platform::Subscription sub = repo.streamBoards([&](const QList<Board> &b) { seen.push_back(b); });
    ASSERT_TRUE(test::waitUntil([&] { return !seen.empty(); }));
    ASSERT_EQ(seen.back().size(), 1);
    EXPECT_EQ(seen.back()[0], (Board{"bd_1", "Work", 1}));
    signOut();
    ASSERT_TRUE(test::waitUntil([&] { return seen.back().isEmpty(); }));
    sub.cancel();
}

TEST_F(BoardStorageTest, SaveColumnsReplacesOneBoardOnly) {
    storeColumn("a", {{"title", "A"}, {"rule", "custom"}, {"order", 5}, {"board_id", "bd_1"}});
    storeColumn("b", {{"title", "B"}, {"rule", "custom"}, {"order", 6}, {"board_id", "bd_1"}});
    storeColumn("c", {{"title", "C"}, {"rule", "custom"}, {"order", 7}, {"board_id", "bd_1"}});
    storeColumn("other", {{"title", "O"}, {"rule", "custom"}, {"order", 0}, {"board_id", "bd_2"}});
    storeColumn("today", {{"title", "Today"}, {"rule", "today"}, {"order", 4}});  // no board: main

    const BoardColumn a = BoardColumn::fromFirestore("a", *column("a"));
    const BoardColumn b = BoardColumn::fromFirestore("b", *column("b"));
    // The list passed in is the complete new content of bd_1: c is missing from it and gets
    // deleted, and the others are numbered by position, so orders 5 and 6 become 0 and 1. Passing
    // only the changed columns would delete the rest.
    runTask(repo.saveColumns({a, b}, "bd_1"));
    EXPECT_FALSE(column("c"));
    EXPECT_EQ(column("a")->value("order", -1), 0);
    EXPECT_EQ(column("b")->value("order", -1), 1);
    EXPECT_TRUE(column("other"));
    EXPECT_TRUE(column("today"));

    // The main board's stored columns include those without a board id.
    runTask(repo.saveColumns({}, "main"));
    EXPECT_FALSE(column("today"));
    EXPECT_TRUE(column("a"));

    signOut();
    runTask(repo.saveColumns({}, "bd_1"));  // does nothing, does not fail
    EXPECT_TRUE(column("a"));
}

TEST_F(BoardStorageTest, BoardsAreSavedAndDeletedWithTheirColumnsButNeverMain) {
    runTask(repo.saveBoard({"bd_1", "Work", 2}));
    // Comparing the dumped text fixes the exact fields: no id is stored inside the document, since
    // it is already the last part of the path.
    EXPECT_EQ(platform::cloud::toJson(*admin.read("users/u1/activity_boards/bd_1")).dump(), R"({"title":"Work","order":2})");
    runTask(repo.saveBoard(Board::main()));
    EXPECT_FALSE(admin.read("users/u1/activity_boards/main"));

    storeColumn("bd_1_todo", {{"title", "To do"}, {"rule", "custom"}, {"order", 0}, {"board_id", "bd_1"}});
    storeColumn("keep", {{"title", "K"}, {"rule", "custom"}, {"order", 0}, {"board_id", "bd_2"}});
    store("lp_in", {{"text", "In it"}, {"column_id", "bd_1_todo"}});
    // The caller supplies the cards to update. lp_in sits in a column that goes away with the
    // board, so its column_id is set to null rather than left pointing at a deleted column.
    runTask(repo.deleteBoard({"bd_1", "Work", 2}, {std::make_shared<const Loop>(cardOf("lp_in"))}));
    EXPECT_FALSE(admin.read("users/u1/activity_boards/bd_1"));
    EXPECT_FALSE(column("bd_1_todo"));
    EXPECT_TRUE(column("keep"));
    EXPECT_TRUE(stored("lp_in")->at("column_id").is_null());

    runTask(repo.deleteBoard(Board::main(), {}));
    EXPECT_TRUE(column("keep"));
}
