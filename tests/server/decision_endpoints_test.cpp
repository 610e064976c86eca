#include <gtest/gtest.h>

#include "cloud_admin.h"
#include "server_fixture.h"

#include "services/loops/model/loop.h"
#include "services/requests/request_from.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/time/clock.h"
#include "server/loops/loop_run_endpoints.h"

using namespace qh;
using platform::cloud::CloudMap;

namespace {

class DecisionEndpointsTest : public test::ServerFixture {
protected:
    platform::ScopedManualClock clock;
    QString token;

    void SetUp() override {
        start();
        token = idTokenFor(QStringLiteral("ann"));
    }
    std::pair<int, Json> post(const QString &path, const Json &body, const QByteArray &actingAs = {}) {
        platform::net::Headers headers{platform::net::Header("Authorization", "Bearer " + token.toUtf8()),
                                       platform::net::Header("Content-Type", "application/json")};
        if (!actingAs.isEmpty()) headers.append(platform::net::Header("user-id", actingAs));
        const auto r = runTask(platform::net::request("POST", url(path), headers, QByteArray::fromStdString(body.dump()),
                                                      std::chrono::seconds(30)));
        return {r.status, Json::parse(r.body.toStdString(), nullptr, false)};
    }
    // The tool's data, as the app's website-tool reader unwraps it.
    Json tool(const char *name, const Json &arguments, const QString &conversation = "c_chat", const QString &parent = {}) {
        Json body{{"arguments", arguments}, {"conversationId", toStd(conversation)}};
        if (!parent.isEmpty()) body["parent_activity_id"] = toStd(parent);
        const auto [status, reply] = post(QStringLiteral("/api/agent/server-tools/%1/execute").arg(name), body);
        EXPECT_EQ(status, 200);
        if (reply.value("success", false)) return reply["result"]["data"];
        return Json{{"error", reply["result"]["error"]}};
    }
    Json card(const QString &id) {
        const auto stored = test::CloudAdmin(cloud().db()).read("users/ann/loops/" + id);
        return stored ? platform::cloud::toJson(*stored) : Json();
    }
    std::optional<RequestModel> requestOf(const QString &id) {
        return RequestFrom::runQuestion(Loop::fromFirestore(id, card(id)), QStringLiteral("Carry on"), QDateTime::currentDateTime());
    }
};

} // namespace

TEST_F(DecisionEndpointsTest, ACardLivesFromStartToCompleteAndIsReusedInItsChat) {
    const Json started = tool("activity_run", {{"action", "start"}, {"title", "Launch video"}, {"stages", {"Script", "Clips", "Render"}}});
    const QString id = QString::fromStdString(started["activity_id"]);
    ASSERT_TRUE(id.startsWith("lp_"));
    EXPECT_EQ(started["status"], "running");
    EXPECT_EQ(card(id)["text"], "Launch video");
    EXPECT_EQ(card(id)["run"]["conversation_id"], "c_chat");

    // The same chat keeps its unfinished card unless a new task is asked for.
    EXPECT_EQ(tool("activity_run", {{"action", "start"}, {"title", "Again"}})["activity_id"], toStd(id));
    EXPECT_NE(tool("activity_run", {{"action", "start"}, {"title", "Other"}, {"new_task", true}})["activity_id"], toStd(id));

    EXPECT_EQ(tool("activity_run", {{"action", "update"}, {"activity_id", toStd(id)}, {"stage", 9}, {"detail", "Cutting"}})["stage"], 3);
    const Json finished = tool("activity_run", {{"action", "complete"}, {"activity_id", toStd(id)}, {"detail", "Rendered: launch.mp4"}});
    EXPECT_EQ(finished["status"], "completed");
    EXPECT_EQ(card(id)["state"], "done");
    EXPECT_EQ(card(id)["run"]["result"], "Rendered: launch.mp4");
    // Exactly once.
    EXPECT_TRUE(tool("activity_run", {{"action", "fail"}, {"activity_id", toStd(id)}}).contains("error"));
    EXPECT_TRUE(tool("activity_run", {{"action", "update"}, {"activity_id", "lp_none"}}).contains("error"));
    EXPECT_TRUE(tool("activity_run", {{"action", "start"}}, "c_fresh").contains("error"));
    EXPECT_TRUE(tool("activity_run", {{"action", "start"}, {"title", "t"}, {"avatar_id", "bobs"}}, "c_fresh").contains("error"));
}

TEST_F(DecisionEndpointsTest, ADecisionIsARequestOnTheCardAndItsAnswerResumesTheRun) {
    const QString id = QString::fromStdString(tool("activity_run", {{"action", "start"}, {"title", "Poster"}})["activity_id"]);
    const Json asked = tool("request_decision", {{"question", "Which palette?"}, {"kind", "question"}, {"options", {"Warm", "Cold"}}});
    EXPECT_EQ(asked["activity_id"], toStd(id));
    EXPECT_EQ(asked["status"], "needs_input");

    // The app's request layer shows it as one question with the options as buttons.
    const std::optional<RequestModel> request = requestOf(id);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, RequestKind::question);
    EXPECT_EQ(request->title, "Which palette?");
    ASSERT_EQ(request->buttons.size(), 2);
    EXPECT_EQ(request->buttons[0].label, "Warm");
    EXPECT_EQ(request->buttons[1].id, "Cold");

    // One question at a time.
    EXPECT_TRUE(tool("request_decision", {{"question", "And the font?"}, {"kind", "question"}, {"options", {"A", "B"}}}).contains("error"));

    // Answered the app's way: the run goes back to the queue with the answer for the runner.
    const auto [status, answer] = post("/api/v1/loops/" + id + "/answer", {{"text", "Warm"}});
    ASSERT_EQ(status, 200);
    EXPECT_EQ(card(id)["run"]["status"], "queued");
    EXPECT_NE(QString::fromStdString(card(id)["run"]["resume_prompt"]).indexOf("My answer: Warm"), -1);
}

TEST_F(DecisionEndpointsTest, AWaitShowsItsQuestionAndPicturesOnTheCard) {
    const QString id = QString::fromStdString(tool("activity_run", {{"action", "start"}, {"title", "Reel"}})["activity_id"]);
    const Json waited = tool("activity_run", {{"action", "wait"}, {"needs", "Keep shot 1?"}, {"options", {"Keep", "Redo"}},
                                              {"media", {{{"type", "image"}, {"url", "https://example.com/s1.png"}, {"label", "Shot 1"}}}}});
    EXPECT_EQ(waited["waiting"], true);
    const std::optional<RequestModel> request = requestOf(id);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->title, "Keep shot 1?");
    ASSERT_EQ(request->buttons.size(), 2);
    // Where the card's request reads the pictures from (it shows only the person's own stored files).
    EXPECT_EQ(card(id)["run"]["needs_media"][0]["label"], "Shot 1");
    EXPECT_TRUE(tool("activity_run", {{"action", "wait"}}).contains("error"));
}

TEST_F(DecisionEndpointsTest, ADecisionOutsideATaskGetsItsOwnCard) {
    const Json asked = tool("request_decision", {{"question", "Post it today?"}, {"kind", "approval"}, {"options", {"Yes", "No"}}}, "c_other");
    const QString id = QString::fromStdString(asked["activity_id"]);
    EXPECT_EQ(card(id)["origin"], "request_decision");
    EXPECT_EQ(card(id)["run"]["decision_kind"], "approval");
    ASSERT_TRUE(requestOf(id));

    for (const Json &bad : {Json{{"question", ""}, {"options", {"a", "b"}}}, Json{{"question", "Q?"}, {"options", {"only"}}}})
        EXPECT_TRUE(tool("request_decision", bad).contains("error")) << bad.dump();
}

TEST_F(DecisionEndpointsTest, AStartedRunsCardIsTheOneItsCallsWorkOn) {
    // A run this computer claimed works on its own card, named by the call's job id.
    test::CloudAdmin(cloud().db()).set("users/ann/loops/lp_run", CloudMap::fromJson(Json{
        {"text", "Weekly digest"}, {"state", "committed"},
        {"run", {{"status", "running"}, {"claim_id", "clm_1"}, {"conversation_id", "chat_run_lp_run"}}}}));
    const Json started = tool("activity_run", {{"action", "start"}, {"title", "x"}, {"stages", {"Gather", "Write"}}}, "chat_run_lp_run", "lp_run");
    EXPECT_EQ(started["activity_id"], "lp_run");
    EXPECT_EQ(card("lp_run")["run"]["claim_id"], "clm_1");
    EXPECT_EQ(card("lp_run")["text"], "Weekly digest");
    EXPECT_EQ(tool("activity_run", {{"action", "stop"}}, "chat_run_lp_run", "lp_run")["stopped"], true);
    EXPECT_EQ(card("lp_run")["run"]["stop_requested"], true);
}

TEST_F(DecisionEndpointsTest, ABackgroundTaskIsAQueuedCardTheLoopRunnerClaims) {
    test::CloudAdmin(cloud().db()).set("users/ann/avatars/maya", CloudMap::fromJson(Json{{"name", "Maya"}}));
    const Json body{{"prompt", "Create a social media post based on this idea: autumn walks"}, {"source", "notification"},
                    {"notification_id", "n_1"}, {"generation_mode", "text"}};
    const auto [status, accepted] = post("/api/ai-agent/background-task", body, "ann_maya");
    ASSERT_EQ(status, 202);
    const QString id = QString::fromStdString(accepted["activity_id"]);
    EXPECT_EQ(accepted["conversation_id"], toStd("chat_run_" + id));
    EXPECT_EQ(card(id)["avatar_id"], "maya");
    EXPECT_EQ(card(id)["run"]["status"], "queued");
    // The same notification twice is one task.
    EXPECT_EQ(post("/api/ai-agent/background-task", body).second["activity_id"], toStd(id));

    // This computer's runner claims it through the run protocol and gets the prompt.
    const auto [claimStatus, claim] = post("/api/v1/loops/" + id + "/run/claim", {{"executor", {{"id", "zqd_here"}, {"can", Json::array()}}}});
    ASSERT_EQ(claimStatus, 200);
    EXPECT_EQ(claim["claimed"], true);
    EXPECT_EQ(claim["prompt"], body["prompt"]);
    EXPECT_EQ(claim["conversation_id"], toStd("chat_run_" + id));

    EXPECT_EQ(post("/api/ai-agent/background-task", body, "bob").first, 403);
    EXPECT_EQ(post("/api/ai-agent/background-task", body, "ann_someone").first, 403);
    EXPECT_EQ(post("/api/ai-agent/background-task", {{"prompt", " "}}).first, 400);
}

TEST_F(DecisionEndpointsTest, AChatsCardIsNotTakenOverByAComputerWhenItIsQuiet) {
    const QString id = QString::fromStdString(tool("activity_run", {{"action", "start"}, {"title", "Long edit"}})["activity_id"]);
    clock->advance(std::chrono::seconds(server::LoopRunEndpoints::ReclaimAfterSeconds + 60));
    // No computer holds it, so there is nothing to reclaim: the chat goes on driving it.
    EXPECT_EQ(post("/api/v1/loops/" + id + "/run/reclaim", {{"claim_id", ""}}).second["reclaimed"], false);
    EXPECT_EQ(card(id)["run"]["status"], "running");
}
