/*
 * Drives document and query listeners with the app's own writes (db) and server-side changes
 * (admin), then checks the exact run of snapshots or errors each one received. Callbacks only
 * append to a log; delivery is queued, so each step acts, calls settle() and then reads the log.
 * The number of snapshots matters as much as their content, since an extra or missing one is a
 * failure. Writes made through db show up first as pending and again once the server has answered.
 */
#include "cloud_db_fixture.h"

namespace qh::test {
namespace {

using Type = DocumentChange::Type;

class CloudListeners : public CloudDbTest {};

// The callbacks capture this, so a log must stay at one address and outlive its registration.
// Declaring the log before the subscription gives that order, because locals are destroyed in
// reverse.
struct DocLog {
    std::vector<DocumentSnapshot> snaps;
    std::vector<CloudException> errors;
    DocumentCallback next() { return [this](const DocumentSnapshot &s) { snaps.push_back(s); }; }
    ErrorCallback error() { return [this](const CloudException &e) { errors.push_back(e); }; }
};

struct QueryLog {
    std::vector<QuerySnapshot> snaps;
    std::vector<CloudException> errors;
    QueryCallback next() { return [this](const QuerySnapshot &s) { snaps.push_back(s); }; }
    ErrorCallback error() { return [this](const CloudException &e) { errors.push_back(e); }; }
};

QStringList ids(const QuerySnapshot &s) {
    QStringList out;
    for (auto &d : s.docs()) out.push_back(d.id());
    return out;
}

// A comparable copy of a document change. An index of -1 marks the side where the document is
// absent: oldIndex for Added, newIndex for Removed. The stream operator makes a failed comparison
// readable.
struct Change {
    Type type;
    QString id;
    int oldIndex;
    int newIndex;
    friend bool operator==(const Change &, const Change &) = default;
    friend std::ostream &operator<<(std::ostream &os, const Change &c) {
        return os << int(c.type) << ":" << c.id.toStdString() << ":" << c.oldIndex << "->" << c.newIndex;
    }
};

// Keeps the order of docChanges, so comparing the result checks the sequence too; the indexes only
// make sense when applied in that sequence.
std::vector<Change> changes(const QuerySnapshot &s) {
    std::vector<Change> out;
    for (auto &c : s.docChanges()) out.push_back({c.type, c.document.id(), c.oldIndex, c.newIndex});
    return out;
}

TEST_P(CloudListeners, LocalWriteIsPendingWithNullServerTimeThenAcknowledged) {
    admin->setServerTime(Timestamp::fromMicros(1'780'000'000'000'001));
    DocLog log;
    auto reg = db->doc("cards/c1").onSnapshot(log.next(), log.error());
    EXPECT_TRUE(log.snaps.empty()) << "the first snapshot is queued, not delivered inside the call";
    settle();
    ASSERT_EQ(log.snaps.size(), 1u);
    EXPECT_FALSE(log.snaps[0].exists());

    // The task is kept but not awaited yet: the call alone starts the write, and the settle below
    // delivers both the pending snapshot and the acknowledged one.
    auto write = db->doc("cards/c1").set({{"title", "x"}, {"at", CloudValue::serverTimestamp()}});
    EXPECT_EQ(log.snaps.size(), 1u) << "delivered inside the writer's call";
    settle();
    ASSERT_EQ(log.snaps.size(), 3u);
    EXPECT_TRUE(log.snaps[1].metadata().hasPendingWrites);
    EXPECT_EQ(log.snaps[1].get("at"), CloudValue()) << "a pending server timestamp reads as null";
    EXPECT_FALSE(log.snaps[2].metadata().hasPendingWrites);
    EXPECT_EQ(log.snaps[2].get("at"), CloudValue(Timestamp::fromMicros(1'780'000'000'000'001)));
    run(std::move(write));
}

TEST_P(CloudListeners, AcknowledgementWithoutDataChangeIsMetadataOnly) {
    for (bool includeMetadata : {false, true}) {
        SCOPED_TRACE(includeMetadata);
        // A collection for each pass, so the second listener also starts from an empty result.
        const QString coll = includeMetadata ? "with" : "without";
        QueryLog log;
        auto reg = db->collection(coll).onSnapshot(log.next(), log.error(), ListenOptions{includeMetadata});
        settle();
        auto write = db->collection(coll).doc("d1").set({{"v", 1}});
        settle();
        run(std::move(write));
        settle();
        // The full run is the empty result, the pending add and the acknowledgement. The last
        // changes nothing but hasPendingWrites, so a listener that did not ask for metadata stops
        // at two.
        ASSERT_EQ(log.snaps.size(), includeMetadata ? 3u : 2u);
        EXPECT_TRUE(log.snaps[1].metadata().hasPendingWrites);
        EXPECT_TRUE(log.snaps[1].docs()[0].metadata().hasPendingWrites);
        EXPECT_EQ(changes(log.snaps[1]), (std::vector<Change>{{Type::Added, "d1", -1, 0}}));
        if (includeMetadata) {
            EXPECT_FALSE(log.snaps[2].metadata().hasPendingWrites);
            // A change of metadata alone is still reported as Modified, with the document staying
            // at index 0.
            EXPECT_EQ(changes(log.snaps[2]), (std::vector<Change>{{Type::Modified, "d1", 0, 0}}));
        }
    }
}

TEST_P(CloudListeners, DocChangesCarryIndexesAcrossALimitWindow) {
    for (auto [id, rank] : {std::pair{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}})
        admin->set(QStringLiteral("r/%1").arg(id), {{"rank", rank}});
    QueryLog log;
    auto reg = db->collection("r").orderBy("rank").limit(3).onSnapshot(log.next(), log.error());
    settle();
    ASSERT_EQ(log.snaps.size(), 1u);
    EXPECT_EQ(changes(log.snaps[0]), (std::vector<Change>{{Type::Added, "a", -1, 0}, {Type::Added, "b", -1, 1}, {Type::Added, "c", -1, 2}}));

    admin->update("r/b", {{"rank", 10}});  // b leaves the window, d enters
    settle();
    ASSERT_EQ(log.snaps.size(), 2u);
    EXPECT_EQ(ids(log.snaps[1]), (QStringList{"a", "c", "d"}));
    // With b at rank 10 the order is a1, c3, d4, e5, b10, so the window of three is a, c, d.
    // Removing b from index 1 leaves a, c, and d then goes in at 2.
    EXPECT_EQ(changes(log.snaps[1]), (std::vector<Change>{{Type::Removed, "b", 1, -1}, {Type::Added, "d", -1, 2}}));
    EXPECT_EQ(log.snaps[1].docChanges()[0].document.get("rank"), CloudValue(2)) << "removed carries the last known data";
    EXPECT_TRUE(log.snaps[1].docs()[0].sharesDataWith(log.snaps[0].docs()[0])) << "unchanged documents keep their identity";

    // Both changes are made before one settle and must arrive together as a single snapshot.
    admin->update("r/c", {{"rank", 0}});  // c moves to the front
    admin->remove("r/a");
    settle();
    ASSERT_EQ(log.snaps.size(), 3u);
    EXPECT_EQ(ids(log.snaps[2]), (QStringList{"c", "d", "e"}));
    // Each index refers to the list as the earlier changes left it. From a, c, d, removing a gives
    // c, d, adding e at 2 gives c, d, e, and c is by then already at 0, hence 0 to 0 although it
    // stood at 1 in the previous snapshot.
    EXPECT_EQ(changes(log.snaps[2]), (std::vector<Change>{
        {Type::Removed, "a", 0, -1}, {Type::Added, "e", -1, 2}, {Type::Modified, "c", 0, 0}}));

    admin->remove("r/zz");  // a no-op delete outside the result emits nothing
    admin->set("r/a", {{"other", true}});  // no rank: not in an ordered result
    settle();
    EXPECT_EQ(log.snaps.size(), 3u);
}

// Listeners update their last result in place for small changes; after any sequence of
// writes each must show exactly what running its query afresh shows, and replaying its
// docChanges on the previous list must give the new one.
TEST_P(CloudListeners, LiveResultsMatchAFreshQueryUnderRandomWrites) {
    const CollectionReference c = db->collection("live");
    const std::vector<Query> queries{
        c.orderBy("rank").limit(4),
        c.orderBy("rank", Direction::Descending).limit(3),
        c.orderBy("rank").limitToLast(3),
        c.where("group", "==", 1).orderBy("rank").limit(2),
        c.where("rank", ">=", 5),
        c,
    };
    // Sized once up front: the callbacks point at the elements, so growing the vector after
    // subscribing would leave them dangling.
    std::vector<QueryLog> logs(queries.size());
    std::vector<platform::Subscription> regs;
    for (size_t i = 0; i < queries.size(); ++i) regs.push_back(queries[i].onSnapshot(logs[i].next(), logs[i].error()));
    std::vector<QStringList> replayed(queries.size());
    // A fixed seed makes a failing sequence repeatable. Twelve ids and ten ranks keep overwrites,
    // deletes of absent documents and tied ranks frequent.
    QRandomGenerator random(42);
    std::vector<QCoro::Task<>> writes;
    for (int step = 0; step < 150; ++step) {
        const QString id = QStringLiteral("d%1").arg(random.bounded(12));
        const int action = random.bounded(10);
        const CloudMap data{{"rank", random.bounded(10)}, {"group", random.bounded(2)}};
        // Of ten actions, 0 to 3 set and 4 to 5 remove on the server, 6 to 8 set and 9 removes
        // through the app, so server changes land among writes still pending.
        if (action < 4) admin->set("live/" + id, data);
        else if (action < 6) admin->remove("live/" + id);
        else if (action < 9) writes.push_back(c.doc(id).set(data));
        else writes.push_back(c.doc(id).remove());
        // Settles on about one step in three, so a snapshot may have to cover several writes at
        // once.
        if (random.bounded(3) != 0) continue;
        settle();
        for (size_t i = 0; i < queries.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << step << " query " << i);
            ASSERT_FALSE(logs[i].snaps.empty());
            const QuerySnapshot &live = logs[i].snaps.back();
            // Compared with the cache because the listener, too, shows the local view with its
            // pending writes laid over it.
            EXPECT_EQ(ids(live), ids(run(queries[i].get(Source::Cache))));
        }
    }
    settle();
    for (size_t i = 0; i < queries.size(); ++i) {
        QStringList list;
        for (auto &snap : logs[i].snaps)
            for (auto &ch : snap.docChanges()) {
                // The removal must come before the insertion, since newIndex counts positions in
                // the list without the old entry. A Modified change does both, which also covers
                // moves.
                if (ch.oldIndex >= 0) list.removeAt(ch.oldIndex);
                if (ch.newIndex >= 0) list.insert(ch.newIndex, ch.document.id());
            }
        EXPECT_EQ(list, ids(logs[i].snaps.back())) << "query " << i;
        EXPECT_EQ(ids(logs[i].snaps.back()), ids(run(queries[i].get()))) << "query " << i;
    }
    for (auto &w : writes) run(std::move(w));
}

TEST_P(CloudListeners, DocumentListenerSeesCreateDeleteAndNothingForNoOps) {
    DocLog log;
    auto reg = db->doc("d/1").onSnapshot(log.next(), log.error());
    settle();
    admin->set("d/1", {{"v", 1}});
    settle();
    admin->remove("d/1");
    settle();
    // Neither deleting a document that is already gone nor writing its neighbour may reach this
    // listener, so the count stays at three: missing, present, missing.
    admin->remove("d/1");
    admin->set("d/2", {{"v", 1}});
    settle();
    ASSERT_EQ(log.snaps.size(), 3u);
    EXPECT_FALSE(log.snaps[0].exists());
    EXPECT_TRUE(log.snaps[1].exists());
    EXPECT_FALSE(log.snaps[2].exists());
}

TEST_P(CloudListeners, CallbacksMaySubscribeAndCancelAndNothingArrivesAfterCancel) {
    admin->set("c/1", {{"v", 0}});
    DocLog inner;
    platform::Subscription innerReg;
    platform::Subscription outerReg;
    int outerCalls = 0;
    // The callback uses outerReg, which is assigned only when onSnapshot returns. That works
    // because the first snapshot is queued and never delivered inside the call.
    outerReg = db->doc("c/1").onSnapshot([&](const DocumentSnapshot &) {
        ++outerCalls;
        outerReg.cancel();  // cancels itself from inside its own callback
        innerReg = db->doc("c/1").onSnapshot(inner.next(), inner.error());
    });
    settle();
    EXPECT_EQ(outerCalls, 1);
    EXPECT_FALSE(outerReg.isActive());
    ASSERT_EQ(inner.snaps.size(), 1u);

    admin->set("c/1", {{"v", 1}});
    innerReg.cancel();  // the change is queued, but cancel wins
    // A second cancel must do nothing.
    innerReg.cancel();
    settle();
    EXPECT_EQ(outerCalls, 1);
    EXPECT_EQ(inner.snaps.size(), 1u);

    DocLog dropped;
    { auto temporary = db->doc("c/1").onSnapshot(dropped.next()); }
    settle();
    EXPECT_TRUE(dropped.snaps.empty()) << "a handle cancels on destruction";
}

TEST_P(CloudListeners, ErrorsEndTheListener) {
    admin->denyPath("secret");
    admin->failNext(CloudOp::Listen, "flaky", codes::Unavailable);
    DocLog denied, flaky, broken;
    QueryLog badQuery;
    auto r1 = db->doc("secret/1").onSnapshot(denied.next(), denied.error());
    auto r2 = db->doc("flaky/1").onSnapshot(flaky.next(), flaky.error());
    // Ranges on two different fields make the query invalid; the refusal arrives through the error
    // callback instead of being thrown by onSnapshot.
    auto r3 = db->collection("q").where("a", ">", 1).where("b", "<", 2).onSnapshot(badQuery.next(), badQuery.error());
    auto r4 = db->doc("ok/1").onSnapshot(broken.next(), broken.error());
    EXPECT_TRUE(denied.errors.empty()) << "errors are queued too";
    settle();
    // This listener has already received its first snapshot, so it covers an error in mid-stream,
    // while the other three fail before receiving any.
    admin->breakListeners("ok", codes::FailedPrecondition, "index missing");
    settle();
    // Both paths can be written again, yet a listener that has had its error must not come back to
    // life.
    admin->set("ok/1", {{"v", 1}});
    admin->set("flaky/1", {{"v", 1}});
    settle();
    ASSERT_EQ(denied.errors.size(), 1u);
    EXPECT_EQ(denied.errors[0].code(), codes::PermissionDenied);
    ASSERT_EQ(flaky.errors.size(), 1u);
    EXPECT_EQ(flaky.errors[0].code(), codes::Unavailable);
    ASSERT_EQ(badQuery.errors.size(), 1u);
    EXPECT_EQ(badQuery.errors[0].code(), codes::InvalidArgument);
    ASSERT_EQ(broken.errors.size(), 1u);
    EXPECT_EQ(broken.errors[0].message(), "index missing");
    EXPECT_EQ(broken.snaps.size(), 1u) << "nothing after the error";
    EXPECT_TRUE(denied.snaps.empty() && flaky.snaps.empty() && badQuery.snaps.empty());
    EXPECT_FALSE(r4.isActive());
}

TEST_P(CloudListeners, RejectedWriteRollsBackTheLocalView) {
    admin->set("w/1", {{"v", 1}});
    admin->failNext(CloudOp::Update, "w", codes::PermissionDenied);
    DocLog log;
    auto reg = db->doc("w/1").onSnapshot(log.next(), log.error());
    settle();
    // The update shows locally before the server refuses it, so the log reads v 1, then v 2
    // pending, then v 1 again with nothing pending.
    EXPECT_EQ(codeOf(db->doc("w/1").update({{"v", 2}})), codes::PermissionDenied);
    settle();
    ASSERT_EQ(log.snaps.size(), 3u);
    EXPECT_EQ(log.snaps[1].get("v"), CloudValue(2));
    EXPECT_TRUE(log.snaps[1].metadata().hasPendingWrites);
    EXPECT_EQ(log.snaps[2].get("v"), CloudValue(1));
    EXPECT_FALSE(log.snaps[2].metadata().hasPendingWrites);
}

TEST_P(CloudListeners, OfflineServesTheCacheQueuesWritesAndCatchesUp) {
    if (remote()) GTEST_SKIP() << "a remote cache holds every document the server sent, not only those read (RemoteStream's offline tests)";
    admin->set("o/seen", {{"v", 1}});
    admin->set("o/never", {{"v", 1}});
    run(db->doc("o/seen").get());
    // Reading an absent document records its absence. Offline, that lets the cache answer "does
    // not exist" here, while o/never, which was not read, has to fail with Unavailable.
    run(db->doc("o/missing").get());
    DocLog log;
    auto reg = db->doc("o/seen").onSnapshot(log.next(), log.error(), ListenOptions{true});
    settle();

    admin->goOffline();
    settle();
    EXPECT_EQ(codeOf(db->doc("o/seen").get(Source::Server)), codes::Unavailable);
    EXPECT_EQ(codeOf(db->doc("o/never").get()), codes::Unavailable) << "never seen: not 'missing'";
    EXPECT_EQ(codeOf(db->doc("o/never").get(Source::Cache)), codes::Unavailable);
    EXPECT_FALSE(run(db->doc("o/missing").get(Source::Cache)).exists()) << "seen as missing";
    const DocumentSnapshot cached = run(db->doc("o/seen").get());
    EXPECT_TRUE(cached.metadata().fromCache);
    EXPECT_EQ(codeOf(db->runTransaction([](Transaction &) -> QCoro::Task<> { co_return; })), codes::Unavailable);

    admin->set("o/seen", {{"v", 100}});  // the server moves on; the client cannot see it yet
    auto write = db->doc("o/seen").update({{"w", 2}});
    settle();
    EXPECT_EQ(admin->pendingBatches(), 1);
    // The update is laid over the cached v 1. Once online it is applied to the server's own
    // document instead, which gives v 100 with w 2.
    EXPECT_EQ(run(db->doc("o/seen").get()).data(), (CloudMap{{"v", 1}, {"w", 2}}));
    const QuerySnapshot offlineQuery = run(db->collection("o").get());
    EXPECT_EQ(ids(offlineQuery), (QStringList{"seen"})) << "offline queries see only cached documents";
    EXPECT_TRUE(offlineQuery.metadata().fromCache);

    admin->goOnline();
    run(std::move(write));
    settle();
    EXPECT_EQ(admin->read("o/seen"), (CloudMap{{"v", 100}, {"w", 2}}));
    // Expects at least the first result, the switch to cache, the pending write and the catch-up.
    // The number of snapshots while catching up is left open, so the final state is checked on the
    // last one.
    ASSERT_GE(log.snaps.size(), 4u);
    EXPECT_TRUE(log.snaps[1].metadata().fromCache) << "going offline is a metadata change";
    EXPECT_FALSE(log.snaps.back().metadata().fromCache);
    EXPECT_FALSE(log.snaps.back().metadata().hasPendingWrites);
    EXPECT_EQ(log.snaps.back().data(), (CloudMap{{"v", 100}, {"w", 2}}));
}

TEST_P(CloudListeners, AcknowledgementsCanBeHeldOrDelayed) {
    platform::ScopedManualClock clock;
    admin->setAckDelay(std::chrono::seconds(2));
    bool done = false;
    // The coroutine reaches its captures through this lambda object, so the lambda must stay alive
    // until the write has finished.
    auto writeThenMark = [&]() -> QCoro::Task<> {
        const CloudMap data{{"v", 1}};
        co_await db->doc("a/1").set(data);
        done = true;
    };
    auto writer = writeThenMark();
    // One millisecond short of the two-second delay; the single millisecond added below reaches it
    // exactly.
    clock->advance(std::chrono::milliseconds(1999));
    EXPECT_FALSE(done);
    EXPECT_TRUE(run(db->doc("a/1").get()).metadata().hasPendingWrites);
    clock->advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_TRUE(done);

    admin->setAckDelay({});
    admin->holdAcks();
    auto held = db->doc("a/2").set({{"v", 2}});
    settle();
    EXPECT_EQ(admin->pendingBatches(), 1);
    EXPECT_FALSE(admin->read("a/2"));
    admin->releaseAcks();
    run(std::move(held));
    EXPECT_TRUE(admin->read("a/2"));
}

TEST_P(CloudListeners, AbandonedCallsAreHarmless) {
    platform::ScopedManualClock clock;
    admin->set("slow/1", {{"v", 1}});
    admin->setReadDelay(std::chrono::seconds(3));
    // Held in an optional so the task can be destroyed while its read is still waiting out the
    // three-second delay.
    std::optional<QCoro::Task<DocumentSnapshot>> late = db->doc("slow/1").get();
    DocLog log;
    auto reg = db->doc("slow/1").onSnapshot(log.next());
    auto write = db->doc("slow/1").set({{"v", 2}});
    late.reset();  // the caller gave up
    // Assigning over the first task drops it unfinished; the write to slow/2 is the one followed
    // to the end.
    write = db->doc("slow/2").set({{"v", 3}});
    admin.reset();
    db.reset();  // and the database went away with work in flight
    // Goes past the read delay, so a timer that outlived the database would fire now and touch
    // what is gone.
    clock->advance(std::chrono::seconds(5));
    settle();
    EXPECT_TRUE(log.snaps.empty());
    // Cancelled tells the caller that the database closed before the answer came, not that the
    // write was lost: it was kept and reaches the server after the reopen.
    EXPECT_EQ(codeOf(std::move(write)), codes::Cancelled);
    reopen();
    EXPECT_EQ(run(db->doc("slow/2").get(Source::Server)).data(), (CloudMap{{"v", 3}})) << "sent after the reopen";
}

TEST_P(CloudListeners, CacheFirstThenServer) {
    admin->set("cf/1", {{"v", 1}});
    // This read puts the document in the cache, so the listener has something to show before the
    // server answers.
    run(db->doc("cf/1").get());
    admin->setCacheFirstListens(true);
    QueryLog log;
    auto reg = db->collection("cf").onSnapshot(log.next(), log.error(), ListenOptions{true});
    settle();
    ASSERT_EQ(log.snaps.size(), 2u);
    EXPECT_TRUE(log.snaps[0].metadata().fromCache);
    EXPECT_FALSE(log.snaps[1].metadata().fromCache);
    // Only fromCache differs between the two snapshots, so no document is listed as changed, and
    // without the metadata option there would be no second snapshot to look at.
    EXPECT_TRUE(log.snaps[1].docChanges().empty());
}

} // namespace
QH_CLOUD_BACKENDS(CloudListeners);

} // namespace qh::test
