/*
 * Tests how FeedImpressions turns posts seen on screen into batched reports to the server. A post
 * counts after a full second at least half in view, or at once through recordSeen, and then waits
 * in a queue. The queue leaves after fifteen seconds, as soon as thirty ids wait, on a flush, or
 * when the app loses focus. Tests move the clock by hand with advance, then wait for the fake
 * server, because requests finish on their own time. Counts belong to the signed-in account and go
 * when it changes.
 */
#include <gtest/gtest.h>

#include "services/feed/feed_impressions.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;
using Lifecycle = FeedImpressions::Lifecycle;

namespace {

// Takes the task by value so that it lives in this coroutine's frame while awaited. The flag
// behind done must outlive the coroutine.
QCoro::Task<> markDone(QCoro::Task<> task, bool *done) {
    co_await std::move(task);
    *done = true;
}

class FeedImpressionsTest : public SignedInCloudTest {
protected:
    FeedImpressions &seen = FeedImpressions::instance();

    void SetUp() override {
        route().reply(200, "{}");
        signIn("u1");
    }
    FakeRoute &route() { return server.on("POST", "/api/v1/feed/impressions"); }
    // The ids of every report so far, one list per request, in arrival order.
    QList<QStringList> reports() const {
        QList<QStringList> out;
        for (const RecordedRequest &r : server.requestsTo("POST", "/api/v1/feed/impressions")) {
            QStringList ids;
            const Json body = r.json();
            for (const Json &id : body["postIds"]) ids << QString::fromStdString(id.get<std::string>());
            out << ids;
        }
        return out;
    }
    // Also waits until nothing is being sent: the server can have recorded a request before the
    // client has handled its reply, and ids seen in between would queue behind it.
    bool waitForReports(qsizetype n) {
        return waitUntil([&] { return reports().size() >= n && !seen.isSending(); });
    }
    static QStringList ids(const QString &prefix, int n, int from = 0) {
        QStringList out;
        for (int i = from; i < from + n; ++i) out << prefix + QString::number(i);
        return out;
    }
};

TEST_F(FeedImpressionsTest, OnlyAnUnbrokenSecondHalfInViewCounts) {
    // In view for 0.9 s, then out: by 1.1 s a timer that ignored the break would have counted the
    // post.
    seen.onVisibilityChanged("p1", 0.6);
    advance(900ms);
    seen.onVisibilityChanged("p1", 0.4);
    advance(200ms);
    EXPECT_FALSE(seen.isCounted("p1")) << "the second was broken at 0.9 s";

    seen.onVisibilityChanged("p1", 0.6);
    advance(500ms);
    seen.onVisibilityChanged("p1", 0.9);  // a later report does not restart the second
    advance(500ms);
    EXPECT_TRUE(seen.isCounted("p1"));
    EXPECT_EQ(seen.queued(), QStringList{"p1"});

    seen.onVisibilityChanged("p2", std::nan(""));
    seen.onVisibilityChanged("", 1.0);
    seen.recordSeen("");
    advance(2s);
    EXPECT_FALSE(seen.isCounted("p2")) << "not a number counts as out of view";
    EXPECT_EQ(seen.queued(), QStringList{"p1"}) << "empty ids are ignored";
}

TEST_F(FeedImpressionsTest, ACardAndThePostPageSeeingOnePostReportItOnce) {
    // The post is seen three times, by dwell, by recordSeen and by a second dwell, yet its id is
    // sent once.
    seen.onVisibilityChanged("p1", 1.0);
    advance(1s);
    seen.recordSeen("p1");
    seen.onVisibilityChanged("p1", 1.0);
    advance(1s);
    advance(15s);
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports(), QList<QStringList>{{"p1"}});
    EXPECT_TRUE(server.requestsTo("POST", "/api/v1/feed/impressions").first().header("Authorization").startsWith("Bearer "));
}

TEST_F(FeedImpressionsTest, TwentyNineWaitFifteenSecondsAndTheThirtiethSendsAllAtOnce) {
    for (const QString &id : ids("a", 29)) seen.recordSeen(id);
    advance(14s);
    EXPECT_TRUE(reports().isEmpty());
    advance(1s);
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports().at(0), ids("a", 29));

    for (const QString &id : ids("b", 30)) seen.recordSeen(id);
    // The clock is not advanced before this wait, so the thirtieth id alone must have started the
    // request.
    ASSERT_TRUE(waitForReports(2)) << "no waiting once thirty are queued";
    EXPECT_EQ(reports().at(1), ids("b", 30));
    EXPECT_TRUE(seen.queued().isEmpty());
}

TEST_F(FeedImpressionsTest, AFlushSendsWhatWaitsBehindARunningRequestInBatchesOfAHundred) {
    const QStringList all = ids("p", 280);
    for (const QString &id : all) seen.recordSeen(id);  // the 30th starts a request; the rest queue behind it
    EXPECT_TRUE(seen.isSending());
    EXPECT_EQ(seen.queued().size(), 250);
    // The flush ends only when the queue is empty: the 250 waiting ids go as 100, 100 and 50 after
    // the first 30.
    runTask(seen.flush());
    const auto sent = reports();
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0], all.mid(0, 30));
    EXPECT_EQ(sent[1], all.mid(30, 100));
    EXPECT_EQ(sent[2], all.mid(130, 100));
    EXPECT_EQ(sent[3], all.mid(230, 50));
}

TEST_F(FeedImpressionsTest, WithoutAFlushEachBatchFollowsFifteenSecondsAfterTheLastRequest) {
    for (const QString &id : ids("p", 130)) seen.recordSeen(id);  // 30 leave at once, 100 wait
    ASSERT_TRUE(waitForReports(1));
    // A hundred ids are waiting, far more than thirty, but after a finished request they still
    // wait the full fifteen seconds.
    advance(14s);
    EXPECT_EQ(reports().size(), 1);
    advance(1s);
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(reports().at(1).size(), 100);
}

TEST_F(FeedImpressionsTest, ALostReportIsNotCountedAgainForThatAccount) {
    // The server refuses the report, yet p1 stays counted, so neither a direct call nor a new
    // dwell queues it again.
    route().reply(500, "{}");
    seen.recordSeen("p1");
    runTask(seen.flush());
    ASSERT_EQ(reports().size(), 1);
    seen.recordSeen("p1");
    seen.onVisibilityChanged("p1", 1.0);
    advance(20s);
    EXPECT_TRUE(seen.queued().isEmpty());
    EXPECT_EQ(reports().size(), 1);
}

TEST_F(FeedImpressionsTest, AnotherAccountNeverSendsOrInheritsTheFirstOnesCounts) {
    seen.recordSeen("p1");
    // The account changes before the fifteen seconds are up, while p1 still waits in the queue.
    signIn("u2");
    advance(15s);
    EXPECT_TRUE(seen.queued().isEmpty());
    EXPECT_TRUE(reports().isEmpty()) << "counted under u1, never sent under u2";
    seen.recordSeen("p1");
    EXPECT_EQ(seen.queued(), QStringList{"p1"}) << "u2 starts with an empty counted set";

    signOut();
    advance(15s);
    EXPECT_TRUE(reports().isEmpty()) << "ids counted while signed in are dropped once signed out";
}

TEST_F(FeedImpressionsTest, LeavingTheScreenDropsUnfinishedDwellsAndLosingFocusOnlySends) {
    seen.recordSeen("q1");
    seen.onVisibilityChanged("d1", 1.0);
    // Losing focus sends the queue without waiting but leaves the dwell of d1 running. It
    // completes a second later and d1 becomes the second report.
    seen.onLifecycleChanged(Lifecycle::Inactive);
    ASSERT_TRUE(waitForReports(1));
    EXPECT_EQ(reports().at(0), QStringList{"q1"});
    advance(1s);
    EXPECT_TRUE(seen.isCounted("d1")) << "the dwell kept running";

    seen.onVisibilityChanged("d2", 1.0);
    for (Lifecycle state : {Lifecycle::Hidden, Lifecycle::Paused, Lifecycle::Detached}) {
        // The dwell is started anew for each state, since the state before has already dropped it.
        // Only the first round finds d1 queued, so the three states add one report.
        seen.onVisibilityChanged("d2", 1.0);
        seen.onLifecycleChanged(state);
        EXPECT_EQ(seen.pendingDwells(), 0) << static_cast<int>(state);
    }
    ASSERT_TRUE(waitForReports(2));
    EXPECT_EQ(reports().at(1), QStringList{"d1"});
    advance(2s);
    EXPECT_FALSE(seen.isCounted("d2"));
    seen.onLifecycleChanged(Lifecycle::Resumed);
    EXPECT_EQ(reports().size(), 2);
}

TEST_F(FeedImpressionsTest, SignOutWaitsAtMostFourSecondsForTheReportThenForgets) {
    // The request stays open for good, so only the time limit can end the sign-out.
    route().reply(FakeReply::never());
    seen.recordSeen("p1");
    seen.onVisibilityChanged("p2", 1.0);
    bool done = false;
    // Started without waiting for it, because the test has to advance the clock while it runs.
    auto resetting = markDone(seen.flushAndReset(), &done);
    // The clock moves only once the request has arrived, so the four seconds are spent waiting for
    // its reply.
    ASSERT_TRUE(server.waitForRequest("POST", "/api/v1/feed/impressions"));
    advance(3900ms);
    EXPECT_FALSE(done);
    advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(seen.isCounted("p1"));
    EXPECT_EQ(seen.pendingDwells(), 0);
    EXPECT_TRUE(seen.queued().isEmpty());
}

} // namespace
