/*
 * Follows the status document that AgentRunStatus publishes while an agent run is going on.
 * start() creates it and begins a heartbeat, step() updates the label and count, and finish()
 * removes both the document and the timer. Tests read the document back from the cloud and move a
 * manual clock, so heartbeat ages are exact. The last test covers the rules that need no cloud:
 * when a run counts as live, how device names are cleaned and how run ids are made.
 */
#include <gtest/gtest.h>
#include "platform/cloud/db/document_snapshot.h"
#include "services/agent/runs/agent_run_status.h"
#include "signed_in_cloud.h"

using namespace qh;
namespace cloud = qh::platform::cloud;

namespace {

class AgentRunStatusTest : public test::SignedInCloudTest {
protected:
    // Signs in during construction so that the test bodies start with "u1" present, the person
    // whose runs runDoc() reads.
    AgentRunStatusTest() { signIn("u1"); }
    cloud::DocumentSnapshot runDoc(const QString &id) {
        return test::runTask(AgentRunStatus::collection("u1").doc(id).get());
    }
    std::int64_t micros(const cloud::DocumentSnapshot &doc, const char *field) {
        return doc.data().value(field).toTimestamp().micros();
    }
};

TEST_F(AgentRunStatusTest, NothingIsPublishedWithoutAThreadOrAPerson) {
    AgentRunStatus status;
    test::runTask(status.start("", "r1", "u1"));
    test::runTask(status.start("t1", "r1", ""));
    EXPECT_FALSE(runDoc("r1").exists());
    // No document and no heartbeat timer either: a refused start must not leave a timer behind.
    EXPECT_EQ(clock->pendingTimers(), 0);
    test::runTask(status.finish());  // without a start: nothing to do
}

TEST_F(AgentRunStatusTest, PublishesStepsAndBeatsUntilFinished) {
    AgentRunStatus status;
    // The run id is trimmed and then used as the document id, so the document is found under
    // "abc".
    test::runTask(status.start("t1", "  abc ", "u1"));
    auto doc = runDoc("abc");
    ASSERT_TRUE(doc.exists());
    const cloud::CloudMap &d = doc.data();
    EXPECT_EQ(d.value("conversationId").toString(), "t1");
    EXPECT_EQ(d.value("runId").toString(), "abc");
    EXPECT_EQ(d.value("state").toString(), "running");
    EXPECT_EQ(d.value("protocolVersion").toInt(), 2);
    EXPECT_EQ(d.value("surface").toString(), "desktop");
    EXPECT_EQ(d.value("writer").toString(), "app");
    EXPECT_EQ(d.value("agentId").toString(), "primary");
    EXPECT_EQ(d.value("steps").toInt(), 0);
    EXPECT_FALSE(d.contains("taskId"));
    EXPECT_TRUE(AgentRunStatus::isLive(d));
    // Kept as the starting point for measuring the heartbeat after the clock has moved.
    const auto started = micros(doc, "heartbeatAt");

    test::runTask(status.step("Reading files"));
    EXPECT_EQ(runDoc("abc").data().value("steps").toInt(), 1);
    // After trimming, the label is the same, so nothing is written, yet the step is still counted.
    // The stored count stays 1 while the real one is 2, which is why "Writing" then stores 3.
    test::runTask(status.step(" Reading files "));
    EXPECT_EQ(runDoc("abc").data().value("steps").toInt(), 1) << "an unchanged label is not written";
    test::runTask(status.step("Writing"));
    EXPECT_EQ(runDoc("abc").data().value("steps").toInt(), 3);
    EXPECT_EQ(runDoc("abc").data().value("title").toString(), "Writing");
    test::runTask(status.step(QString(200, QLatin1Char('w'))));
    // A long label is cut to 120 characters before it is stored as the title.
    EXPECT_EQ(runDoc("abc").data().value("title").toString(), QString(120, QLatin1Char('w')));

    // Moving the clock 5 seconds must bring at least one beat, and the stored time has to advance
    // by the full 5,000,000 microseconds.
    advance(std::chrono::seconds(5));
    EXPECT_GE(micros(runDoc("abc"), "heartbeatAt") - started, 5'000'000);

    test::runTask(status.finish());
    EXPECT_FALSE(runDoc("abc").exists());
    EXPECT_EQ(clock->pendingTimers(), 0);
    // A second finish() finds nothing left to end and must simply return.
    test::runTask(status.finish());
}

TEST_F(AgentRunStatusTest, StartSweepsRunsDeadForHalfAnHour) {
    const auto now = clock->now().micros();
    auto put = [&](const QString &id, std::int64_t ageSeconds) {
        cloud::CloudMap doc;
        // The swept documents hold nothing but a heartbeat, so its age alone decides whether they
        // go.
        doc.insert("heartbeatAt", platform::Timestamp::fromMicros(now - ageSeconds * 1'000'000));
        test::runTask(AgentRunStatus::collection("u1").doc(id).set(doc));
    };
    // Half an hour is 1800 seconds: 1801 is just past it and is removed, while 1700 is inside it
    // and stays.
    put("old", 1801);
    put("recent", 1700);
    AgentRunStatus status;
    // An empty run id is allowed, unlike an empty thread or person; a fresh id is made for it.
    test::runTask(status.start("t1", "", "u1"));
    ASSERT_TRUE(status.runId().has_value());
    EXPECT_TRUE(status.runId()->startsWith("run_"));
    // Waits for the deletion, as the sweep may still be under way when start() has returned.
    EXPECT_TRUE(test::waitUntil([&] { return !runDoc("old").exists(); }));
    EXPECT_TRUE(runDoc("recent").exists());
    EXPECT_TRUE(runDoc(*status.runId()).exists());
}

TEST(AgentRunStatusRules, Liveness) {
    // The clock stands still, so the time inside the new run id can be compared exactly with now.
    platform::ScopedManualClock clock;
    const auto now = clock->now().micros();
    auto doc = [&](const char *state, std::optional<std::int64_t> ageSeconds) {
        cloud::CloudMap d;
        d.insert("state", QString::fromLatin1(state));
        if (ageSeconds) d.insert("heartbeatAt", platform::Timestamp::fromMicros(now - *ageSeconds * 1'000'000));
        return d;
    };
    EXPECT_FALSE(AgentRunStatus::isLive(doc("done", 0)));
    // A running document without a heartbeat counts as live. With one, 20 seconds of age is still
    // live and 21 is not.
    EXPECT_TRUE(AgentRunStatus::isLive(doc("running", std::nullopt)));
    EXPECT_TRUE(AgentRunStatus::isLive(doc("running", 20)));
    EXPECT_FALSE(AgentRunStatus::isLive(doc("running", 21)));

    // The name is trimmed, and "localhost" in any mix of case, with or without a domain as here,
    // gives an empty name.
    EXPECT_EQ(AgentRunStatus::cleanDeviceName(" LocalHost.localdomain "), "");
    EXPECT_EQ(AgentRunStatus::cleanDeviceName("localhost"), "");
    EXPECT_EQ(AgentRunStatus::cleanDeviceName(" studio-pc "), "studio-pc");

    // "run_" and the time in microseconds in base 36.
    const QString id = AgentRunStatus::mintRunId();
    ASSERT_TRUE(id.startsWith("run_"));
    bool ok = false;
    // mid(4) skips "run_". A failed parse would give 0, so ok is checked as well.
    EXPECT_EQ(id.mid(4).toLongLong(&ok, 36), now);
    EXPECT_TRUE(ok);
}

} // namespace
