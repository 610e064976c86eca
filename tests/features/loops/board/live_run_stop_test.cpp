/*
 * Checks how LiveRunStop stops a run: it first asks a stop handler set in this process and, when
 * that answers false or throws, posts to the cancel endpoint and turns the reply into a
 * LiveStopOutcome. The fixture signs in, installs handlers under its own owner address and records
 * the runs they are given. The handler is static state shared by all tests, so it has to be taken
 * out after each one. The last test feeds raw replies to readAnswer without a server.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include "features/loops/board/live_run_stop.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::runTask;

namespace {

class LiveRunStopTest : public test::SignedInCloudTest {
protected:
    // Its address serves as the owner token for the handler; the value is not read.
    int owner = 0;
    QList<AgentRunInfo> seenHere;

    void SetUp() override { signIn(QStringLiteral("u1")); }
    // The handler captures this fixture but is kept outside it, so leaving it set would let a
    // later stop call into a destroyed object.
    void TearDown() override {
        LiveRunStop::clearLocalStop(&owner);
        server.release();
    }
    void stopHereAnswers(bool answer) {
        // The captures live in the closure and not in the coroutine's frame, so the closure has to
        // outlive any stop that is still running it.
        LiveRunStop::setLocalStop(
            [this, answer](AgentRunInfo run) -> QCoro::Task<bool> {
                seenHere << run;
                co_return answer;
            },
            &owner);
    }
    static AgentRunInfo run(const QString &id, const QString &chat, const QString &surface = QStringLiteral("desktop"),
                            const QString &writer = QString()) {
        AgentRunInfo r;
        r.id = id;
        r.conversationId = chat;
        r.surface = surface;
        r.writer = writer;
        return r;
    }
};

} // namespace

TEST_F(LiveRunStopTest, AStopHereNeedsNoServer) {
    stopHereAnswers(true);
    EXPECT_EQ(runTask(LiveRunStop::stop(run("r1", " chat_12 "))), LiveStopOutcome::stopped);
    ASSERT_EQ(seenHere.size(), 1);
    // The handler gets the id already trimmed and in its stored form: " chat_12 " arrives as
    // c_legacy_chat_12.
    EXPECT_EQ(seenHere[0].conversationId, "c_legacy_chat_12");
    EXPECT_TRUE(server.requestsTo("POST", "/api/agent/cancel").isEmpty());
}

TEST_F(LiveRunStopTest, WhatTheChatCannotStopGoesToTheServer) {
    stopHereAnswers(false);
    server.on("POST", "/api/agent/cancel").replyJson(200, Json{{"state", "stopping"}});
    EXPECT_EQ(runTask(LiveRunStop::stop(run("r1", " chat_12 "))), LiveStopOutcome::stopping);
    const auto sent = server.requestsTo("POST", "/api/agent/cancel");
    ASSERT_EQ(sent.size(), 1);
    // The server is told the plain id; the chat saw the stored one.
    EXPECT_EQ(sent[0].json(), (Json{{"conversation_id", "chat_12"}, {"scope", "turn"}, {"stop_delegated", true}, {"run_id", "r1"}}));

    // A mirrored server run is cancelled by its chat alone; a failing stop here is a stop not made.
    LiveRunStop::setLocalStop([](AgentRunInfo) -> QCoro::Task<bool> {
        // The co_return after the throw is never reached but makes this lambda a coroutine.
        // Without it the lambda would be a plain function that throws at the call itself, before
        // there is a task to await.
        throw std::runtime_error("gone");
        co_return true;
    }, &owner);
    server.on("POST", "/api/agent/cancel").replyJson(200, Json{{"cancelled", true}});
    EXPECT_EQ(runTask(LiveRunStop::stop(run("m1", "c_srv", "cloud", "app"))), LiveStopOutcome::stopped);
    // The log still holds the request sent earlier in this test, so the newest one is the one to
    // look at.
    EXPECT_FALSE(server.requestsTo("POST", "/api/agent/cancel").last().json().contains("run_id"));
}

TEST_F(LiveRunStopTest, TheServersAnswer) {
    struct Row {
        int status;
        Json body;
        LiveStopOutcome outcome;
    };
    // A known state outranks the cancelled flag, so not_running with cancelled true is still
    // notRunning. An empty object also means notRunning, while an array body or a 500 status is a
    // failure whatever it says.
    const std::vector<Row> rows = {{200, Json{{"state", "stopped"}}, LiveStopOutcome::stopped},
                                   {200, Json{{"state", "not_running"}, {"cancelled", true}}, LiveStopOutcome::notRunning},
                                   {200, Json::object(), LiveStopOutcome::notRunning},
                                   {200, Json::array({"stopped"}), LiveStopOutcome::failed},
                                   {500, Json{{"state", "stopped"}}, LiveStopOutcome::failed}};
    for (const Row &r : rows) {
        server.on("POST", "/api/agent/cancel").replyJson(r.status, r.body);
        EXPECT_EQ(runTask(LiveRunStop::stop(run("r", "c_x"))), r.outcome) << r.body.dump();
    }
    signOut();
    EXPECT_EQ(runTask(LiveRunStop::stop(run("r", "c_x"))), LiveStopOutcome::failed);
}

TEST_F(LiveRunStopTest, OnlyTheOwnerTakesItsStopOut) {
    stopHereAnswers(true);
    int other = 0;
    // Clearing compares owner addresses, so a call with another address leaves the handler in
    // place.
    LiveRunStop::clearLocalStop(&other);
    EXPECT_TRUE(LiveRunStop::hasLocalStop());
    LiveRunStop::clearLocalStop(&owner);
    EXPECT_FALSE(LiveRunStop::hasLocalStop());
    // The conversion can be applied twice without harm: an id that has the prefix already stays as
    // it is, and so does a chat_run_ id.
    EXPECT_EQ(LiveRunStop::storedChatId(" chat_3 "), "c_legacy_chat_3");
    EXPECT_EQ(LiveRunStop::storedChatId("c_legacy_chat_3"), "c_legacy_chat_3");
    EXPECT_EQ(LiveRunStop::storedChatId("chat_run_lp_1"), "chat_run_lp_1");
}

TEST(LiveRunStopAnswers, ReadsTheServersAnswer) {
    // Bodies are raw text here, so broken JSON can be tried too. The state is trimmed before it is
    // compared, and an unknown one such as "gone" leaves the decision to the cancelled flag.
    const struct {
        int status;
        const char *body;
        LiveStopOutcome outcome;
    } rows[] = {
        {200, R"({"state":" stopped "})", LiveStopOutcome::stopped},
        {200, R"({"state":"stopping"})", LiveStopOutcome::stopping},
        {200, R"({"state":"not_running","cancelled":true})", LiveStopOutcome::notRunning},
        {200, R"({"state":"gone","cancelled":true})", LiveStopOutcome::stopped},
        {200, R"({"cancelled":false})", LiveStopOutcome::notRunning},
        {200, R"(["stopped"])", LiveStopOutcome::failed},
        {200, "not json", LiveStopOutcome::failed},
        {503, R"({"state":"stopped"})", LiveStopOutcome::failed},
    };
    for (const auto &row : rows)
        EXPECT_EQ(toString(LiveRunStop::readAnswer(row.status, row.body)), toString(row.outcome)) << row.status << " " << row.body;
}
