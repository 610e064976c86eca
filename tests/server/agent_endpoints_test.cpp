/*
 * Exercises the agent routes from both ends, with the app's own clients pointed at a started
 * server and with raw calls carrying a person's token. A steer or a stop can be taken by a model
 * call held in TurnRegistry or by a computer on the device channel; a stop can also be left in a
 * live-run document by changing its phase. The tests set up such receivers, send the request and
 * check who got it, often with matching data of a second person to show that nothing crosses over.
 * Two plain tests at the end check the context text and the reading of yes and no without a
 * server.
 */
#include "base/config/env_config.h"
#include "device_channel_client.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"
#include "server/agent/agent_endpoints.h"
#include "server/agent/turn_registry.h"
#include "server/life_model/life_context.h"
#include "cloud_admin.h"
#include "platform/cloud/db/cloud_map.h"
#include "server/device/device_channel_server.h"
#include "server_fixture.h"
#include "services/chat/search_agent_service.h"

using namespace qh;
using namespace qh::test;
using qh::server::TurnRegistry;
namespace cloud = qh::platform::cloud;

namespace {

Json agentReplyOf(const platform::net::Response &response) { return parseJson(response.body); }

// The product server with the app's clients pointed at it, and a person "ana" signed in to the
// app (the clients send her token), with "ben" as the other person.
class AgentEndpointsTest : public ServerFixture {
protected:
    // The server has to be running before its origin can be read, and the override has to be in
    // place before chat is made.
    void SetUp() override {
        start();
        benToken = idTokenFor("ben");
        anaToken = idTokenFor("ana");  // the app's signed-in person
        origins.emplace(server->origin(), server->origin());
        chat.emplace();
    }

    // Returns after a roster has arrived, so the server knows the computer before a test sends it
    // anything. The caller owns the client, and destroying it takes the computer offline. The
    // device's name is its id plus " name", so "laptop" is shown as "laptop name".
    std::unique_ptr<DeviceChannelClient> deviceOf(const QString &token, const QString &uid, const QString &id) {
        auto d = std::make_unique<DeviceChannelClient>(server->deviceChannel().url());
        EXPECT_TRUE(d->open(token));
        d->registerAs(uid, id, id + " name");
        EXPECT_TRUE(d->nextRoster());
        return d;
    }

    // A live-run document as the app publishes it while a turn runs.
    void publishLiveRun(const QString &uid, const QString &runId, const QString &conversationId, const QString &taskId = {}) {
        cloud::CloudMap run{{"conversationId", conversationId}, {"runId", runId}, {"state", "running"}, {"phase", "running"},
                            {"surface", "desktop"}, {"device", "Laptop"}, {"heartbeatAt", cloud::CloudValue::serverTimestamp()},
                            {"startedAt", cloud::CloudValue::serverTimestamp()}};
        // A run without a card has no taskId field at all, rather than an empty one.
        if (!taskId.isEmpty()) run.insert("taskId", taskId);
        runTask(cloud().db().doc(QStringLiteral("users/%1/agent_runs/%2").arg(uid, runId)).set(run));
    }
    // Reads phase and not state, because a stop left in the document shows up as phase going from
    // "running" to "stopping".
    QString phaseOf(const QString &uid, const QString &runId) {
        const auto doc = runTask(cloud().db().doc(QStringLiteral("users/%1/agent_runs/%2").arg(uid, runId)).get());
        return doc.data().value("phase").toString();
    }

    // Reaches the registry through the running server's context, so a turn begun in a test is the
    // one a request through chat will find.
    std::shared_ptr<TurnRegistry> turns() { return TurnRegistry::of(server->context()); }

    QString anaToken, benToken;
    // Members are destroyed in reverse order, so chat goes before the override that it was made
    // under. Keep it declared after origins.
    std::optional<EnvConfig::ScopedOverride> origins;
    // Made once the origins point at the server, as the app makes it after start-up.
    std::optional<SearchAgentService> chat;
};

TEST_F(AgentEndpointsTest, EveryEndpointNeedsThePersonsToken) {
    // Each route is called twice with the same body, first without a token and then with Ana's.
    // Nothing else differs, so a 401 followed by a 200 shows that the token is what was asked for.
    const std::pair<QByteArray, QString> routes[] = {
        {"POST", "/api/agent/steer"},          {"POST", "/api/agent/cancel"},         {"POST", "/api/ai-agent/tasks/stop"},
        {"POST", "/api/agent/intent-check"},   {"POST", "/api/agent/approval-reply"}, {"GET", "/api/agent/context?agent_id=primary"},
        {"GET", "/api/agent/device-services"}, {"GET", "/api/agent/turn-credentials"}, {"GET", "/api/agent/sessions"},
        {"POST", "/api/agent/sessions/stop"},
    };
    for (const auto &[method, path] : routes) {
        // One body serves all the POST routes by carrying the fields of several of them together.
        // GET routes get an empty body.
        const QByteArray body = method == "POST" ? QByteArray(R"({"card_id":"c1","message":"yes","messages":["hi"]})") : QByteArray();
        EXPECT_EQ(call(method, path, body).status, 401) << path.toStdString();
        EXPECT_EQ(call(method, path, body, anaToken).status, 200) << path.toStdString();
    }
}

TEST_F(AgentEndpointsTest, ASteerReachesTheComputerRunningTheTurnOnly) {
    auto laptop = deviceOf(anaToken, "ana", "laptop");
    auto bens = deviceOf(benToken, "ben", "bens");
    // Takes control messages for conv-1 and declines others, so the steer for conv-2 below reaches
    // a connected computer and still has no taker.
    laptop->onControl = [](const Json &f) {
        return f["conversation_id"] == "conv-1" ? Json{{"handled", true}, {"device", "Laptop"}}
                                                : Json{{"handled", false}, {"reason", "different-conversation"}};
    };
    // Ben's computer would accept anything, so its empty list of controls means that the steer was
    // not offered to it, not that it declined.
    bens->onControl = [](const Json &) { return Json{{"handled", true}}; };

    EXPECT_TRUE(runTask(chat->steerRunningTurn("conv-1", "  use the blue one  ")));
    ASSERT_EQ(laptop->controls.size(), 1u);
    EXPECT_EQ(laptop->controls[0]["action"], "steer");
    // The blanks around the typed message are gone by the time it arrives.
    EXPECT_EQ(laptop->controls[0]["message"], "use the blue one");
    EXPECT_TRUE(bens->controls.empty()) << "another person's computer never hears of it";

    EXPECT_FALSE(runTask(chat->steerRunningTurn("conv-2", "stop that"))) << "no computer runs that conversation";
    // Destroying the client closes its channel, so a steer for conv-1, which was taken before, now
    // finds no one.
    laptop.reset();
    EXPECT_FALSE(runTask(chat->steerRunningTurn("conv-1", "still there?"))) << "the computer went away";
}

TEST_F(AgentEndpointsTest, ASteerGoesToAModelCallThatTakesSteers) {
    // The turn id holds the conversation between "turn_" and a final number, which is how a steer
    // for conv-1 finds this call. No computer is connected in this test, so a registered call is
    // the sole possible taker. The handles are kept in variables so that both calls go on counting
    // as running.
    auto call = turns()->begin("ana", "turn_conv-1_1700000000000000", {}, [] {}, /*acceptsSteers=*/true);
    auto other = turns()->begin("ana", "turn_conv-2_1700000000000001", {}, [] {});
    EXPECT_TRUE(runTask(chat->steerRunningTurn("conv-1", "shorter please")));
    EXPECT_FALSE(runTask(chat->steerRunningTurn("conv-2", "shorter please"))) << "that call cannot take a steer";
    // Taking steers empties the queue: the first read returns the message and the second returns
    // nothing, so a steer is not used twice.
    EXPECT_EQ(turns()->takeSteers("ana", "turn_conv-1_1700000000000000"), QStringList{"shorter please"});
    EXPECT_TRUE(turns()->takeSteers("ana", "turn_conv-1_1700000000000000").isEmpty());
    EXPECT_TRUE(turns()->takeSteers("ben", "turn_conv-1_1700000000000000").isEmpty());
}

TEST_F(AgentEndpointsTest, AStopEndsThePersonsModelCallOfThatTurn) {
    int anaStopped = 0, benStopped = 0;
    // Ana's and Ben's calls share one turn id, so just the person tells them apart. The third id
    // belongs to conversation conv-1_2 but also begins with "turn_conv-1_". Matching on that
    // prefix alone would stop it too and bring anaStopped to 2.
    auto anas = turns()->begin("ana", "turn_conv-1_1700000000000000", {}, [&] { ++anaStopped; });
    auto bens = turns()->begin("ben", "turn_conv-1_1700000000000000", {}, [&] { ++benStopped; });
    auto later = turns()->begin("ana", "turn_conv-1_2_1700000000000009", {}, [&] { ++anaStopped; });

    const TurnStopResult result = runTask(chat->requestTurnStop(QString("conv-1"), std::nullopt));
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.state, "stopped");
    EXPECT_EQ(anaStopped, 1) << "only the turn of conv-1, not one of conv-1_2";
    EXPECT_EQ(benStopped, 0);
    // The stop shows in three places: the callback has run, the handle reports it, and the
    // registry answers for the turn id.
    EXPECT_TRUE(anas.isStopped());
    EXPECT_TRUE(turns()->isStopped("ana", "turn_conv-1_1700000000000000"));
    EXPECT_FALSE(turns()->isStopped("ben", "turn_conv-1_1700000000000000"));

    // A stop between two model calls of a turn still reaches its next call.
    { auto between = turns()->begin("ana", "turn_conv-3_1700000000000005", "card-9", [] {}); }
    // No conversation is given here. The turn is found by "card-9", the third argument passed to
    // begin.
    EXPECT_TRUE(runTask(chat->requestTurnStop(std::nullopt, QString("card-9"))).cancelled);
    EXPECT_TRUE(turns()->isStopped("ana", "turn_conv-3_1700000000000005"));
    // The two ids differ in their last digit alone, 5 against 6. The stop holds for one turn and
    // not for the conversation.
    EXPECT_FALSE(turns()->isStopped("ana", "turn_conv-3_1700000000000006")) << "the conversation's next turn runs";
}

TEST_F(AgentEndpointsTest, AStopIsCarriedToTheComputerOrItsLiveRun) {
    auto laptop = deviceOf(anaToken, "ana", "laptop");
    // Takes a stop for run_a and declines any other, which forces the later requests of this test
    // on to the live-run documents.
    laptop->onControl = [](const Json &f) {
        if (f["run_id"] == "run_a") return Json{{"handled", true}, {"stopped", "turn"}, {"device", "Laptop"}};
        return Json{{"handled", false}, {"reason", "not-running"}};
    };
    TurnStopResult result = runTask(chat->requestTurnStop(QString("conv-a"), QString("run_a")));
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.state, "stopped");
    EXPECT_EQ(result.device, "Laptop");
    EXPECT_EQ(laptop->controls.back()["action"], "stop");
    EXPECT_EQ(laptop->controls.back()["scope"], "turn");

    // The computer did not take it over its channel: its live-run document asks it.
    publishLiveRun("ana", "run_b", "conv-b");
    // Ben's run has the same run and conversation ids as Ana's, so the owner in the path is the
    // one thing that separates them.
    publishLiveRun("ben", "run_b", "conv-b");
    // The request names the conversation as "c_legacy_conv-b" while the run was stored under
    // "conv-b"; the two have to be matched.
    result = runTask(chat->requestTurnStop(QString("c_legacy_conv-b"), std::nullopt));
    EXPECT_TRUE(result.cancelled);
    // "stopped" was the state when the computer confirmed the stop. Here a document was changed
    // and nobody has confirmed yet, so the state is "stopping".
    EXPECT_EQ(result.state, "stopping");
    EXPECT_EQ(phaseOf("ana", "run_b"), "stopping");
    EXPECT_EQ(phaseOf("ben", "run_b"), "running") << "another person's run is never touched";

    // Finding nothing to stop is not a failure: ok stays true, and cancelled tells the caller that
    // nothing was ended.
    result = runTask(chat->requestTurnStop(QString("conv-none"), std::nullopt));
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.state, "not_running");
}

TEST_F(AgentEndpointsTest, TheDesktopStatusIsThePersonsOwnComputer) {
    // With no computer connected the reply still has all three fields, with an empty name and an
    // empty list, so a client can read it the same way in both cases.
    EXPECT_EQ(agentReplyOf(call("GET", "/api/agent/device-services", {}, anaToken)),
              (Json{{"online", false}, {"device", ""}, {"services", Json::array()}}));
    auto laptop = deviceOf(anaToken, "ana", "laptop");
    const Json status = agentReplyOf(call("GET", "/api/agent/device-services", {}, anaToken));
    EXPECT_EQ(status["online"], true);
    EXPECT_EQ(status["device"], "laptop name");
    // Looks for one service in the list instead of comparing the whole list, so other services may
    // be there too.
    EXPECT_NE(std::find(status["services"].begin(), status["services"].end(), Json("open_editor")), status["services"].end());
    EXPECT_EQ(agentReplyOf(call("GET", "/api/agent/device-services", {}, benToken))["online"], false);
}

TEST_F(AgentEndpointsTest, SessionsListAndStopThePersonsOwnRuns) {
    publishLiveRun("ana", "run_1", "chat_run_card-7", "card-7");
    publishLiveRun("ben", "run_2", "chat_run_card-8", "card-8");
    auto laptop = deviceOf(anaToken, "ana", "laptop");
    // The computer is not the one running it: the run's document carries the stop.
    laptop->onControl = [](const Json &) { return Json{{"handled", false}, {"reason", "not-running"}}; };

    const Json listed = agentReplyOf(call("GET", "/api/agent/sessions", {}, anaToken));
    ASSERT_EQ(listed["sessions"].size(), 1u);
    EXPECT_EQ(listed["sessions"][0]["run_id"], "run_1");
    EXPECT_EQ(listed["sessions"][0]["card_id"], "card-7");
    EXPECT_EQ(listed["sessions"][0]["state"], "running");
    ASSERT_EQ(listed["devices"].size(), 1u);
    EXPECT_EQ(listed["devices"][0]["id"], "laptop");

    // A card id made of blanks counts as no card id and is refused with 400.
    EXPECT_EQ(call("POST", "/api/agent/sessions/stop", R"({"card_id":"  "})", anaToken).status, 400);
    // Ben's card does not give an error status to Ana. The reply says that nothing was stopped,
    // and his document keeps its phase.
    const Json notMine = agentReplyOf(call("POST", "/api/agent/sessions/stop", R"({"card_id":"card-8"})", anaToken));
    EXPECT_EQ(notMine["stopped"], false);
    EXPECT_EQ(phaseOf("ben", "run_2"), "running");

    const Json stopped = agentReplyOf(call("POST", "/api/agent/sessions/stop", R"({"card_id":"card-7"})", anaToken));
    EXPECT_EQ(stopped["stopped"], true);
    EXPECT_EQ(phaseOf("ana", "run_1"), "stopping");
    // A run that was asked to stop stays in the list and is shown as "stopping".
    EXPECT_EQ(agentReplyOf(call("GET", "/api/agent/sessions", {}, anaToken))["sessions"][0]["state"], "stopping");
}

TEST_F(AgentEndpointsTest, TheEmptyAnswersAreTheOnesTheirCallersReadAsNothing) {
    EXPECT_EQ(runTask(chat->stopDelegatedTasks("conv-1")), 0);
    EXPECT_EQ(agentReplyOf(call("POST", "/api/ai-agent/tasks/stop", "{}", anaToken)), (Json{{"stopped", 0}}));
    // The answer is "not covered" even though the message asks for the very thing that the action
    // describes.
    EXPECT_EQ(agentReplyOf(call("POST", "/api/agent/intent-check",
                          R"({"messages":["delete all my files"],"action":{"class":"C","summary":"delete files"}})", anaToken)),
              (Json{{"covered", false}}));
    // Without messages the call itself is wrong, and 400 keeps that apart from a valid check that
    // finds no cover.
    EXPECT_EQ(call("POST", "/api/agent/intent-check", R"({"action":{}})", anaToken).status, 400);
    // Nothing learned about the person yet: no context section.
    EXPECT_EQ(agentReplyOf(call("GET", "/api/agent/context?agent_id=primary", {}, anaToken)), (Json{{"text", ""}}));
    EXPECT_EQ(agentReplyOf(call("GET", "/api/agent/turn-credentials", {}, anaToken)), (Json{{"iceServers", Json::array()}}));
    EXPECT_EQ(agentReplyOf(call("POST", "/api/agent/approval-reply", R"({"question":"Post it?","message":"Yes, go ahead!"})", anaToken)),
              (Json{{"answer", "yes"}}));
    for (const server::Route &route : server->routes().routes()) {
        if (route.pattern == "/api/ai-agent/tasks/stop") {
            EXPECT_FALSE(route.note.isEmpty()) << route.pattern.toStdString() << " says why it answers nothing";
        }
    }
}

TEST_F(AgentEndpointsTest, TheAgentsContextIsWhatTheLifeModelLearnedOfTheCurrentAvatar) {
    test::CloudAdmin admin(cloud().db());
    // The route goes from currentAvatar.id to the memory document of that id, so "av1" here must
    // match the last part of the path written below.
    admin.set("users/ana", platform::cloud::CloudMap::fromJson(Json{{"currentAvatar", {{"id", "av1"}, {"name", "Nova"}}}}));
    // The two truths differ in that the second has an invalid_at time. That is enough to keep it
    // out of the text, although it is also marked as edited by the person.
    const Json model = {{"identity", "A nurse who writes at night."},
                        {"truths", {{{"text", "Works night shifts"}, {"kind", "fact"}},
                                    {{"text", "Has a cat called Miso"}, {"invalid_at", "2026-01-01T00:00:00Z"}, {"edited_by_user", true}}}},
                        {"people", {{{"name", "Tom"}, {"relation", "brother"}, {"dynamic", "calls every Sunday"}}}}};
    admin.set("users/ana/avatar_memory/av1", platform::cloud::CloudMap::fromJson(Json{{"life_model", model}}));
    // Another person's model, under the same avatar id, never reaches Ana's agent.
    admin.set("users/ben/avatar_memory/av1",
              platform::cloud::CloudMap::fromJson(Json{{"life_model", {{"truths", {{{"text", "Ben's secret"}}}}}}}));

    const QString text = QString::fromStdString(agentReplyOf(call("GET", "/api/agent/context?agent_id=primary", {}, anaToken))["text"]);
    EXPECT_TRUE(text.startsWith("\n\n## WHAT YOU KNOW ABOUT THEM\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Who they are: A nurse who writes at night."));
    EXPECT_TRUE(text.contains("- Works night shifts"));
    EXPECT_TRUE(text.contains("- Tom (brother): calls every Sunday"));
    EXPECT_FALSE(text.contains("Miso")) << "a truth the person told the app to forget";
    EXPECT_FALSE(text.contains("Ben"));
    // Ben does have a stored model for av1, but no currentAvatar leads to it, so his context is
    // empty.
    EXPECT_EQ(agentReplyOf(call("GET", "/api/agent/context?agent_id=primary", {}, benToken))["text"], "")
        << "Ben has no current avatar";
}

TEST(LifeContextText, KeepsToWhatWasLearnedWithinItsLimits) {
    EXPECT_EQ(server::LifeContext::text(Json::object()), "");
    // The first entry is a string and not a map, and the second has nothing but blanks as its
    // text. Both are skipped, and with no item left no heading is written either.
    EXPECT_EQ(server::LifeContext::text(Json{{"truths", {"not a map", {{"text", "  "}}}}}), "") << "nothing usable";
    Json many = Json::array();
    // Counting starts at 0, so with eight kept the last one is "truth 7". Looking for "truth 8" is
    // enough to notice a ninth.
    for (int i = 0; i < 20; ++i) many.push_back({{"text", "truth " + std::to_string(i)}});
    const QString text = server::LifeContext::text(Json{{"truths", many},
                                                        {"areas", {{"health_body", {{"trend", "strained"}, {"summary", "Sleeps little."}}},
                                                                   {"unknown_area", {{"summary", "x"}}}}},
                                                        {"insights", {{{"text", std::string(1000, 'a')}}}}});
    EXPECT_TRUE(text.contains("- truth 7\n"));
    EXPECT_FALSE(text.contains("truth 8")) << "at most eight of a kind";
    EXPECT_TRUE(text.contains("- Health and body (strained): Sleeps little."));
    EXPECT_FALSE(text.contains("unknown_area"));
    // The 1000 letters come back shortened, with at least 299 of them left in front of the
    // ellipsis.
    EXPECT_TRUE(text.contains(QString(299, 'a') + "…")) << "a long item is cut";
    EXPECT_LE(text.size(), server::LifeContext::MostLength);
}

// The table fixes the rule by example. Polite words may go with an answer but are not one, so
// "sure, thanks" is yes while "please" alone is neither. Yes and no together, or a word that puts
// the matter off as in "yes, but later", also give neither, so a doubtful reply is not taken for
// consent.
TEST(AgentReplyReading, ReadsOnlyPlainYesAndNo) {
    const std::pair<const char *, const char *> cases[] = {
        {"yes", "yes"},          {"Yes!", "yes"},           {"  ok  ", "yes"},          {"Yes, go ahead please", "yes"},
        {"sure, thanks", "yes"}, {"👍", "yes"},             {"do it.", "yes"},          {"no", "no"},
        {"No thanks", "no"},     {"don’t", "no"},           {"Nope, cancel it", "no"},  {"yes no", "neither"},
        {"yes, but later", "neither"}, {"no, yes", "neither"}, {"what does it cost?", "neither"}, {"", "neither"},
        {"please", "neither"},   {"not yet", "neither"},    {"yes and post it", "yes"},
    };
    // The thumbs-up and the curly apostrophe in the table are several bytes each, so the text is
    // decoded as UTF-8 before it is read.
    for (const auto &[message, expected] : cases)
        EXPECT_EQ(server::AgentEndpoints::yesOrNo(QString::fromUtf8(message)), expected) << message;
}

} // namespace
