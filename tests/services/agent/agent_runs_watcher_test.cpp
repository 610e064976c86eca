/*
 * Drives the live-run watcher, the stop listener and the run record parser against the signed-in
 * cloud fixture. Tests write run documents through putRun, which settles before it returns, and
 * then read what the watcher or listener made of them. Heartbeat ages are measured on the
 * fixture's clock, so a run grows old by advancing that clock, not by sleeping. The last test
 * calls the static rules directly.
 */
#include <gtest/gtest.h>

#include "services/agent/runs/agent_run_status.h"
#include "services/agent/runs/agent_runs_watcher.h"
#include "services/agent/runs/run_stop_listener.h"
#include "signed_in_cloud.h"

using namespace qh;
namespace cloud = qh::platform::cloud;

namespace {

class AgentRunsWatcherTest : public test::SignedInCloudTest {
protected:
    // Merges into the run's document, so a later call changes only the fields it names, plus two:
    // the heartbeat is rewritten each time, and a state not given goes back to running. An ended
    // run therefore needs its state passed in each call.
    void putRun(const QString &uid, const QString &id, cloud::CloudMap fields, qint64 beatAgeSeconds = 0) {
        fields.insert("heartbeatAt", platform::Timestamp::fromMicros(clock->now().micros() - beatAgeSeconds * 1'000'000));
        if (!fields.contains("state")) fields.insert("state", QStringLiteral("running"));
        test::runTask(AgentRunStatus::collection(uid).doc(id).set(fields, cloud::SetOptions{true}));
        settle();
    }
    QStringList ids(const AgentRunsWatcher &w) {
        QStringList out;
        for (const AgentRunInfo &r : w.runs()) out << r.id;
        return out;
    }
};

TEST_F(AgentRunsWatcherTest, LiveRunsByChatAndAgingOut) {
    signIn("u1");
    AgentRunsWatcher watcher;
    watcher.start();
    putRun("u1", "a", {{"conversationId", QStringLiteral("c_legacy_chat_1")}});
    // With a head start of 16 s, b is 20 s old after the first advance below and still listed, and
    // 22 s old after the second.
    putRun("u1", "b", {{"conversationId", QStringLiteral("chat_1")}}, 16);
    putRun("u1", "done", {{"conversationId", QStringLiteral("chat_2")}, {"state", QStringLiteral("done")}});
    EXPECT_EQ(ids(watcher), (QStringList{"a", "b"}));
    EXPECT_TRUE(watcher.isLive("chat_1"));
    // The legacy prefix and outer blanks do not count when chat ids are compared.
    EXPECT_TRUE(watcher.isLive(" c_legacy_chat_1"));
    EXPECT_FALSE(watcher.isLive("chat_2"));
    EXPECT_FALSE(watcher.isLive(""));

    // No document changes; the 5 s recompute drops b once its heartbeat is older than 20 s.
    putRun("u1", "a", {}, 0);
    advance(std::chrono::seconds(4));
    EXPECT_EQ(ids(watcher), (QStringList{"a", "b"}));
    advance(std::chrono::seconds(2));
    EXPECT_EQ(ids(watcher), (QStringList{"a"}));
}

TEST_F(AgentRunsWatcherTest, OnlyTitlePhaseAndStopChangesReplaceTheList) {
    signIn("u1");
    AgentRunsWatcher watcher;
    watcher.start("u1");
    putRun("u1", "a", {{"conversationId", QStringLiteral("t")}, {"title", QStringLiteral("Reading")}, {"steps", std::int64_t(1)}});
    int changed = 0;
    // Connected after the first write, so the arrival of the run is not counted.
    QObject::connect(&watcher, &AgentRunsWatcher::runsChanged, [&] { ++changed; });
    putRun("u1", "a", {{"steps", std::int64_t(2)}});
    EXPECT_EQ(changed, 0);
    putRun("u1", "a", {{"title", QStringLiteral("Writing")}});
    EXPECT_EQ(changed, 1);
    // The state is still running: the stop request alone makes the run stopping, and it stays in
    // the list.
    putRun("u1", "a", {{"stopRequestedAt", QStringLiteral("2026-12-17T10:00:00Z")}});
    EXPECT_EQ(changed, 2);
    ASSERT_EQ(watcher.runs().size(), 1);
    EXPECT_TRUE(watcher.runs()[0].stopping());
}

TEST_F(AgentRunsWatcherTest, FollowsSignInAndSignOut) {
    signIn("u1");
    AgentRunsWatcher watcher;
    watcher.start();
    putRun("u1", "mine", {{"conversationId", QStringLiteral("t")}});
    // Written while u1 is signed in. It must stay out of u1's list, yet be found once u2 signs in,
    // without a second start.
    putRun("u2", "theirs", {{"conversationId", QStringLiteral("t")}});
    EXPECT_EQ(ids(watcher), QStringList{"mine"});
    signOut();
    EXPECT_TRUE(watcher.runs().isEmpty());
    signIn("u2");
    EXPECT_EQ(ids(watcher), QStringList{"theirs"});
}

TEST_F(AgentRunsWatcherTest, StopListenerCallsOnce) {
    signIn("u1");
    putRun("u1", "r1", {{"conversationId", QStringLiteral("t")}});
    int calls = 0;
    // Both listeners share one counter, so a final 1 also shows that the blank id never fires.
    auto sub = RunStopListener::watch([&] { ++calls; }, " r1 ", "u1");
    auto none = RunStopListener::watch([&] { ++calls; }, "", "u1");
    settle();
    EXPECT_EQ(calls, 0);
    // Either mark asks for a stop. The phase fires the callback, and the stop time written next
    // must not fire it again.
    putRun("u1", "r1", {{"phase", QStringLiteral("stopping")}});
    putRun("u1", "r1", {{"stopRequestedAt", platform::Timestamp::fromMillis(5)}});
    EXPECT_EQ(calls, 1);
}

TEST(AgentRunInfoRules, RecordsAndLabels) {
    platform::ScopedManualClock clock;
    cloud::CloudMap data{{"device", QStringLiteral("localhost.lan")}, {"surface", QStringLiteral(" studio ")},
                         {"steps", 3.7}, {"writer", QStringLiteral("app")}};
    // No heartbeatAt is given. The third argument, true, makes it count as a write still pending,
    // so both times read as now; with false startedAt stays empty.
    auto run = AgentRunInfo::from(data, "users/u/agent_runs/r9", true);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->id, "r9");
    EXPECT_EQ(run->whereLabel(), "the video editor");
    EXPECT_EQ(run->steps, 3);
    EXPECT_EQ(run->phase, "running");
    EXPECT_EQ(run->lastSeen, clock->now()) << "pending heartbeat counts as now";
    EXPECT_EQ(run->startedAt, clock->now());
    EXPECT_FALSE(run->mirrorsServer());
    data.insert("surface", QStringLiteral("cloud"));
    EXPECT_TRUE(AgentRunInfo::from(data, "r9", false)->mirrorsServer());
    EXPECT_FALSE(AgentRunInfo::from(data, "r9", false)->startedAt);

    EXPECT_FALSE(AgentRunsWatcher::sameChat("", ""));
    EXPECT_TRUE(AgentRunsWatcher::sameChat("c_legacy_x", " x"));
    EXPECT_FALSE(RunStopListener::stopAsked(std::nullopt));
    // A stop time that is present but empty is no request.
    EXPECT_FALSE(RunStopListener::stopAsked(cloud::CloudMap{{"stopRequestedAt", QString()}}));
    EXPECT_TRUE(RunStopListener::stopAsked(cloud::CloudMap{{"phase", QStringLiteral(" stopping ")}}));
}

} // namespace
