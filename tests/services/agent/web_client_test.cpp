/*
 * Runs WebClient against a scripted HTTP server and checks both ends of a call: the request that
 * goes out (path, headers, body keys) and the value that comes back for good, refused, malformed
 * and missing replies. A test scripts a route with server.on, runs the call to its end with
 * runTask, then reads the newest request through last(). Replies queued on one route are used up
 * in order, so the order of calls inside a test carries meaning. Calls that must hang use never()
 * with Pending, and a manual clock where a time limit has to end them. Failures come back either
 * as an object with success false and an error text, or as an empty optional.
 */
#include "services/chat_side/side_fixture.h"

#include "platform/time/clock.h"
#include "services/agent/runs/server_call_context.h"
#include "services/agent/tools/web_client.h"

using namespace qh;
using namespace std::chrono_literals;
using test::keysOf;
using test::Pending;
using test::runTask;

namespace {

// Both clients talk to the same server, and one signIn() serves both. A test that never calls
// signIn() runs signed out.
class WebClientTest : public test::SideServiceTest {
protected:
    WebClient client;
    // Built with true, this client adds X-Quarnhold-Actor: agent to tool and handoff requests.
    // approvalPolicy sends no such header even from here.
    WebClient agent{true};

    // The override is static, so it outlives the fixture unless the destructor clears it; later
    // tests would then still read zqd_here. The clearing also covers the test that swaps in a
    // throwing function.
    WebClientTest() { WebClient::setThisDeviceForTesting([] { return QStringLiteral("zqd_here"); }); }
    ~WebClientTest() override { WebClient::setThisDeviceForTesting(nullptr); }

    // constLast needs a non-empty list, so call this only after a request has arrived. It returns
    // a copy, which stays valid while later requests are recorded.
    test::RecordedRequest last() const { return server.requests().constLast(); }

    // Takes the values by copy and moves them into a shared const object: set each field first,
    // because later changes to the test's own Values do not reach the context.
    static RunContext zoneWith(ServerCallContext::Values values) {
        return ServerCallContext::installedIn(RunContext(),
                                              std::make_shared<const ServerCallContext>(std::move(values)));
    }
};

// The exact two-key object. Comparing a reply with it also proves that no further key, such as
// retry or timed_out, came along.
Json failure(const char *error) { return Json{{"success", false}, {"error", error}}; }

// Success can appear on two levels, and the outer one is looked at first. After an outer failure
// the error falls back from the result's error to the outer error to a fixed sentence; after an
// inner failure, from the inner error to data.detail to the same sentence. With data 5 there is no
// detail to read, so the fixed sentence is used.
TEST(WebClientUnwrap, EnvelopeShapesBecomeToolResults) {
    const struct {
        const char *envelope;
        const char *result;
    } cases[] = {
        // inner data of a successful inner result
        {R"({"success":true,"result":{"success":true,"data":{"items":[1]}}})", R"({"items":[1]})"},
        // a result without its own success key is the answer as it is
        {R"({"success":true,"result":{"items":[1,2]}})", R"({"items":[1,2]})"},
        // success without data or error: the result itself
        {R"({"success":true,"result":{"success":true,"note":"x"}})", R"({"success":true,"note":"x"})"},
        // inner success with data that is not an object: the result itself
        {R"({"success":true,"result":{"success":true,"data":[1]}})", R"({"success":true,"data":[1]})"},
        // top-level data when there is no result object
        {R"({"success":true,"data":{"d":1}})", R"({"d":1})"},
        {R"({"success":true,"result":"text"})", R"({"success":true,"result":"text"})"},
        // failure keeps the result's keys and takes its error first
        {R"({"success":false,"error":"outer","result":{"error":"inner","hint":"h"}})",
         R"({"error":"inner","hint":"h","success":false})"},
        {R"({"success":false,"error":"outer","result":{"hint":"h"}})", R"({"hint":"h","success":false,"error":"outer"})"},
        {R"({"success":false})", R"({"success":false,"error":"The tool did not run."})"},
        // inner failure: only success and error, from the data's detail when there is no error
        {R"({"success":true,"result":{"success":false,"data":{"detail":"quota"},"x":1}})",
         R"({"success":false,"error":"quota"})"},
        {R"({"success":true,"result":{"success":false,"error":"bad","data":{"detail":"quota"}}})",
         R"({"success":false,"error":"bad"})"},
        {R"({"success":true,"result":{"success":false,"data":5}})", R"({"success":false,"error":"The tool did not run."})"},
    };
    for (const auto &c : cases) {
        // In the first row two layers come off: the outer result, then its data, which leaves
        // {"items":[1]}. Both sides are parsed and dumped alike, so spacing in the table has no
        // effect.
        const Json got = WebClient::unwrapServerToolEnvelope(parseJson(c.envelope));
        EXPECT_EQ(dumpJson(got), dumpJson(parseJson(c.result))) << c.envelope;
    }
}

// There is no signIn() here, so each call has to end before it reaches the network. Calls that
// return an optional give nullopt, the others a failure text.
TEST_F(WebClientTest, SignedOutCallsSendNothing) {
    EXPECT_EQ(runTask(client.runServerTool("list_devices", Json::object())), failure("You are signed out."));
    EXPECT_EQ(runTask(client.runWebsiteTool("editors", Json::object())), failure("You are signed out."));
    EXPECT_EQ(runTask(client.runAppServerWebsiteTool(Json::object(), "c1")), failure("You are signed out."));
    EXPECT_EQ(runTask(client.search("x")), failure("You are signed out."));
    EXPECT_EQ(runTask(client.journal()), failure("You are signed out."));
    EXPECT_EQ(runTask(client.recall("x", "primary")), failure("You are signed out."));
    EXPECT_EQ(runTask(client.sessions()), failure("You are signed out."));
    // Signed out, the two decision calls return only success and error. The retry key appears once
    // a server reply has been judged.
    EXPECT_EQ(runTask(client.answerAgentWork("lp_1", "yes")), failure("Sign in again to send this decision."));
    EXPECT_EQ(runTask(client.continueAgentWork("lp_1", false)), failure("Sign in again to continue this task."));
    EXPECT_EQ(runTask(client.approvalPolicy()), std::nullopt);
    EXPECT_EQ(runTask(client.createBrowserHandoff()), std::nullopt);
    EXPECT_EQ(runTask(client.postJson(server.url("/api/x"), Json::object())), std::nullopt);
    // Checked after all twelve calls, because the returned values alone would not show that a
    // request had slipped out.
    EXPECT_TRUE(server.requests().isEmpty());
}

// The body is put together from two sources: the options of this call and the values carried by
// the run context.
TEST_F(WebClientTest, ServerToolSendsTheEnvelopeInOrderWithTheTurnContext) {
    const QString token = signIn();
    server.on("POST", "/api/agent/tools/{tool}/execute").reply(200, R"({"success":true,"result":{"ok":1}})");
    ServerCallContext::Values values;
    values.conversationId = "c1";
    values.turnId = "42";
    values.untrusted = true;
    const Json got = runTask(agent.runServerTool("list_devices", Json{{"a", 1}},
                                                 {.avatarId = "av", .conversationId = "c1", .device = "pc",
                                                  .drawsCards = true, .runsDeviceSteps = true},
                                                 zoneWith(values)));
    EXPECT_EQ(got, Json({{"ok", 1}}));
    const auto request = last();
    EXPECT_EQ(request.path, "/api/agent/tools/list_devices/execute");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("X-Quarnhold-Actor"), "agent");
    const Json body = request.json();
    // keysOf gives the keys in body order, so this pins the order as well as the set: turn_run and
    // untrusted stand ahead of arguments.
    EXPECT_EQ(keysOf(body), QStringList({"turn_run", "untrusted", "conversation_id", "arguments", "avatar_id", "device",
                                         "metadata"}));
    // Joined from the context's conversationId and turnId: c1 and 42 give turn_c1_42.
    EXPECT_EQ(body["turn_run"], "turn_c1_42");
    EXPECT_EQ(body["metadata"], Json({{"conversation_id", "c1"}, {"draws_cards", true}, {"runs_device_steps", true}}));

    // Cards drawn without a conversation or device steps: no metadata; no actor header off the agent.
    runTask(client.runServerTool("list_devices", Json::object(), {.drawsCards = true}));
    // An empty arguments object is still sent, while options left unset add no key at all, not
    // even a null.
    EXPECT_EQ(keysOf(last().json()), QStringList({"arguments"}));
    EXPECT_TRUE(last().header("X-Quarnhold-Actor").isEmpty());
}

// Tool names and activity ids are free text, so the wildcard routes answer whatever path arrives
// and the checks look at where the text ended up.
TEST_F(WebClientTest, ModelTextStaysInsideOnePathSegment) {
    signIn();
    server.on("POST", "/api/agent/tools/*").reply(200, R"({"success":true,"result":{}})");
    server.on("POST", "/api/v1/loops/*").reply(200, "{}");
    runTask(client.runServerTool("whatsapp_x/../../v1/admin?y=1#z", Json::object()));
    // The recorded path is decoded text. A literal ? and # in it, together with an empty query,
    // show that they travelled percent-encoded; sent raw, y=1 would have become a query and #z
    // would have been cut off.
    EXPECT_EQ(last().path, "/api/agent/tools/whatsapp_x/../../v1/admin?y=1#z/execute");
    EXPECT_TRUE(last().query.isEmpty());
    runTask(client.answerAgentWork("lp 1/2", "ok"));
    EXPECT_EQ(last().path, "/api/v1/loops/lp 1/2/answer");
    // Dot segments resolve whatever their encoding: they are refused without a request.
    EXPECT_EQ(runTask(client.runServerTool("..", Json::object())), failure("There is no tool called \"..\"."));
    EXPECT_EQ(runTask(client.runWebsiteTool(".", Json::object())), failure("There is no tool called \".\"."));
    EXPECT_FALSE(runTask(client.continueAgentWork("..", false))["success"].get<bool>());
    // The two requests are the whatsapp_x tool and the "lp 1/2" answer. The three dotted names
    // added none.
    EXPECT_EQ(server.requests().size(), 2);
}

// One route serves four calls in the queued order. 301 characters is the shortest body that gets
// cut and 300 the longest quoted whole, so the pair fixes the limit on both sides.
TEST_F(WebClientTest, FailedRepliesQuoteAtMostThreeHundredCharacters) {
    signIn();
    auto &route = server.on("POST", "/api/agent/tools/{tool}/execute");
    route.reply(500, QByteArray(301, 'x')).reply(500, QByteArray(300, 'y')).reply(200, "[1]").reply(200, "not json");
    EXPECT_EQ(runTask(client.runServerTool("t", {})), failure(qPrintable("Quarnhold could not run t (500): " + QString(300, 'x'))));
    EXPECT_EQ(runTask(client.runServerTool("t", {})), failure(qPrintable("Quarnhold could not run t (500): " + QString(300, 'y'))));
    // [1] is valid JSON but not an object, which gives a different error from the unparsable body
    // in the next call.
    EXPECT_EQ(runTask(client.runServerTool("t", {})), failure("Unexpected response shape."));
    // A 200 with an unparsable body is reported like a failed connection. rfind with position 0
    // can match only at the start, so a result of 0 means the text has this prefix.
    EXPECT_EQ(runTask(client.runServerTool("t", {}))["error"].get<std::string>().rfind("Could not reach Quarnhold: ", 0), 0u);
}

TEST_F(WebClientTest, WebsiteToolBodyNormalisationAndRefusals) {
    signIn();
    server.on("POST", "/api/agent/server-tools/editors/execute")
        .reply(200, R"({"success":true,"result":{"data":{"open":2}}})")
        .reply(404, "{}")
        .reply(502, "down");
    ServerCallContext::Values values;
    // The spaces are deliberate: the id is trimmed before it is sent as parent_activity_id.
    values.activityId = " lp_7 ";
    Json got = runTask(client.runWebsiteTool("editors", Json{{"k", 1}},
                                             {.conversationId = "c1", .agentModel = "m", .extra = Json{{"kind", "board"}}},
                                             zoneWith(values)));
    // The result has no success key of its own, yet its data is lifted out and success true is
    // added. unwrapServerToolEnvelope would hand such a result back as it is.
    EXPECT_EQ(got, Json({{"open", 2}, {"success", true}}));
    // The key from extra (kind) lands at the top level beside arguments, not inside it.
    // conversationId is camel case in this body, unlike conversation_id in the one runServerTool
    // sends.
    EXPECT_EQ(keysOf(last().json()),
              QStringList({"parent_activity_id", "kind", "arguments", "conversationId", "agentModel"}));
    EXPECT_EQ(last().json()["parent_activity_id"], "lp_7");
    // A 404 is read as a tool the server does not offer, and the text tells the model not to
    // retry. The 502 after it takes the general path, which quotes the status and the body.
    EXPECT_EQ(runTask(client.runWebsiteTool("editors", {})),
              failure("Quarnhold does not offer \"editors\" to this app. Do not retry — tell the user the editor "
                      "bridge needs updating."));
    EXPECT_EQ(runTask(client.runWebsiteTool("editors", {})), failure("Quarnhold could not run editors (502): down"));
}

TEST_F(WebClientTest, WebsiteToolsTimeOutOnTheClockAfterThirtyOrOneHundredTwentySeconds) {
    signIn();
    // Must exist before the call starts, so that the time limit is measured on this clock and the
    // test does not wait for real seconds.
    platform::ScopedManualClock clock;
    server.on("POST", "/api/agent/server-tools/*").never();
    for (const auto &[tool, limit] : {std::pair{"editors", 30s}, std::pair{"inspect_media", 120s}}) {
        Pending<Json> call(client.runWebsiteTool(tool, {}));
        // The request has to arrive before the clock moves; time advanced before the call is under
        // way would not count towards its limit.
        ASSERT_TRUE(server.waitForRequest("POST", "/api/agent/server-tools/*").has_value());
        clock->advance(limit - 1s);
        // Lets a timer that fired too early finish the call, so the check at 29 or 119 seconds can
        // catch it. One more second then reaches the limit exactly.
        test::drainEvents();
        EXPECT_FALSE(call.done()) << tool;
        clock->advance(1s);
        ASSERT_TRUE(test::waitUntil([&] { return call.done(); })) << tool;
        const Json &r = *call.value();
        EXPECT_EQ(keysOf(r), QStringList({"success", "timed_out", "error"}));
        EXPECT_EQ(r["error"].get<std::string>().rfind("Quarnhold did not answer " + std::string(tool) + " in time: ", 0), 0u);
    }
}

TEST_F(WebClientTest, PublishingReadsTheDetailAndSaysWhenItMayHaveGoneThrough) {
    signIn();
    platform::ScopedManualClock clock;
    server.on("POST", "/api/agent/website-tools/publish/execute")
        .reply(200, R"({"ok":true,"post_id":"p"})")
        .reply(409, R"({"detail":"Already posted"})")
        .reply(404, "{}")
        .never();
    ServerCallContext::Values values;
    values.activityId = "lp_ctx";
    // Both the argument and the context name an activity. The argument wins, so lp_mine is sent
    // and lp_ctx is not.
    EXPECT_EQ(runTask(client.runAppServerWebsiteTool(Json::object(), "c1", "lp_mine", zoneWith(values))),
              Json({{"ok", true}, {"post_id", "p"}}));
    EXPECT_EQ(keysOf(last().json()), QStringList({"activity_id", "arguments", "conversation_id"}));
    EXPECT_EQ(last().json()["activity_id"], "lp_mine");
    // Only the detail field of the JSON body is quoted here, not the raw body.
    EXPECT_EQ(runTask(client.runAppServerWebsiteTool({}, "")), failure("Quarnhold could not run publish (409): Already posted"));
    EXPECT_EQ(runTask(client.runAppServerWebsiteTool({}, "")),
              failure("Quarnhold does not offer \"publish\" to this app yet. Do not retry — tell the user publishing "
                      "from the desktop needs a server update."));
    Pending<Json> call(client.runAppServerWebsiteTool({}, ""));
    // Three requests are already recorded, so the fourth is the sign that this call has reached
    // the server. Only then may the clock move.
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 4; }));
    clock->advance(WebClient::PublishTimeout);
    ASSERT_TRUE(test::waitUntil([&] { return call.done(); }));
    EXPECT_TRUE((*call.value())["timed_out"].get<bool>());
    // After a timeout the outcome is unknown, since the server already holds the request. The text
    // therefore sends the user to check first, as a blind second try could post twice.
    EXPECT_TRUE(QString::fromStdString((*call.value())["error"].get<std::string>())
                    .endsWith("). It may still have gone through: check the Activity card before trying again."));
}

TEST_F(WebClientTest, WebJournalRecallAndSessions) {
    signIn();
    server.on("POST", "/api/agent/web").reply(200, R"({"results":[]})").reply(503, "busy");
    server.on("GET", "/api/agent/journal").reply(200, R"({"entries":[]})").reply(500, "x");
    server.on("GET", "/api/agent/recall").reply(200, R"({"hits":[]})").reply(403, "no");
    server.on("GET", "/api/agent/sessions").reply(200, R"({"sessions":[]})");
    server.on("POST", "/api/agent/sessions/stop").reply(404, "{}");

    EXPECT_EQ(runTask(client.search("cats & dogs", 5)), Json({{"results", Json::array()}}));
    EXPECT_EQ(last().json(), Json({{"op", "search"}, {"query", "cats & dogs"}, {"limit", 5}}));
    EXPECT_EQ(runTask(client.fetch("https://a.test")), failure("The web request failed (503): busy"));

    // The search text has to stay one value: its & and = must not start a new parameter. days
    // therefore still reads 30, and full decoding gives back the trimmed "a+b&days=9".
    EXPECT_EQ(runTask(client.journal(30, 20, "  a+b&days=9 ")), Json({{"entries", Json::array()}, {"success", true}}));
    EXPECT_EQ(last().query.queryItemValue("days"), "30");
    EXPECT_EQ(last().query.queryItemValue("limit"), "20");
    EXPECT_EQ(last().query.queryItemValue("query", QUrl::FullyDecoded), "a+b&days=9");
    EXPECT_TRUE(last().header("Content-Type").isEmpty());
    // A blank search text drops the parameter altogether instead of sending it empty. The
    // journal's error names just the status, whereas recall's also quotes the body.
    EXPECT_EQ(runTask(client.journal(30, 20, "  ")), failure("Could not read the journal (500)."));
    EXPECT_FALSE(last().query.hasQueryItem("query"));

    // The reply comes back without an added success key, unlike those of journal and sessions.
    EXPECT_EQ(runTask(client.recall("q", "primary", 5, "agent")), Json({{"hits", Json::array()}}));
    EXPECT_EQ(last().query.queryItemValue("agent_id"), "primary");
    EXPECT_EQ(last().query.queryItemValue("scope"), "agent");
    EXPECT_EQ(runTask(client.recall("q", "primary")), failure("Could not search your history (403): no"));

    // The argument picks the request: a blank id lists the sessions with GET, while a real one is
    // trimmed and posted as card_id to the stop route.
    EXPECT_EQ(runTask(client.sessions(QStringLiteral("   "))), Json({{"sessions", Json::array()}, {"success", true}}));
    EXPECT_EQ(last().method, "GET");
    EXPECT_EQ(runTask(client.sessions(QStringLiteral(" lp_1 "))), failure("Could not reach your sessions (404)."));
    EXPECT_EQ(last().json(), Json({{"card_id", "lp_1"}}));
}

TEST_F(WebClientTest, AnswersAndContinuationsSayWhetherToRetry) {
    signIn();
    // 240 characters is the longest detail shown to the user. One more and the fixed sentence
    // replaces it whole; it is not cut.
    const QString d240(240, 'd'), d241(241, 'd');
    // The server's detail is used only when it is neither blank nor too long, and a 401 overrides
    // it with the sign-in text. Among these rows just 429 and 503 allow a retry.
    const struct {
        int status;
        QString body;
        const char *answerError;  // nullptr: the detail itself
        bool retry;
    } cases[] = {
        {409, R"({"detail":")" + d240 + R"("})", nullptr, false},
        {409, R"({"detail":")" + d241 + R"("})", "Your answer didn't send. Try again.", false},
        {409, R"({"detail":"   "})", "Your answer didn't send. Try again.", false},
        {429, "{}", "Your answer didn't send. Try again.", true},
        {503, R"({"detail":"later"})", "later", true},
        {400, "plain", "Your answer didn't send. Try again.", false},
        {404, "{}", "Your answer didn't send. Try again.", false},
        {401, R"({"detail":"token"})", "Sign in again to send this decision.", false},
    };
    for (const auto &c : cases) {
        server.on("POST", "/api/v1/loops/{id}/answer").reply(c.status, c.body.toUtf8());
        const Json got = runTask(client.answerAgentWork("lp_1", "yes", "q1"));
        const std::string error = c.answerError ? c.answerError : toStd(d240);
        EXPECT_EQ(got, Json({{"success", false}, {"retry", c.retry}, {"error", error}})) << c.status << c.body.toStdString();
    }
    EXPECT_EQ(last().json(), Json({{"text", "yes"}, {"question_id", "q1"}, {"answered_on", "zqd_here"}}));

    // A device lookup that throws must not lose the user's answer. The body goes out without
    // answered_on, and without question_id because none was passed.
    WebClient::setThisDeviceForTesting([]() -> QString { throw std::runtime_error("no prefs"); });
    server.on("POST", "/api/v1/loops/{id}/answer").reply(200, R"({"state":"running"})");
    EXPECT_EQ(runTask(client.answerAgentWork("lp_1", "yes")), Json({{"state", "running"}, {"success", true}}));
    EXPECT_EQ(last().json(), Json({{"text", "yes"}}));
    // A 200 that holds no object does not confirm the answer, so it counts as a failure, but one
    // worth retrying.
    server.on("POST", "/api/v1/loops/{id}/answer").reply(200, "[]");
    EXPECT_EQ(runTask(client.answerAgentWork("lp_1", "yes")),
              Json({{"success", false}, {"retry", true}, {"error", "Your answer didn't send. Try again."}}));

    server.on("POST", "/api/v1/loops/{id}/continue").reply(409, R"({"detail":"  busy  "})").reply(200, "oops");
    EXPECT_EQ(runTask(client.continueAgentWork("lp_1", false, " ", " ")),
              Json({{"success", false}, {"retry", false}, {"error", "busy"}}));
    // Blank note and device texts are dropped rather than sent as empty values, and false adds no
    // executor_policy, which leaves an empty object.
    EXPECT_EQ(last().json(), Json::object());
    EXPECT_EQ(runTask(client.continueAgentWork("lp_1", true, " n ", " pc ")),
              Json({{"success", false}, {"retry", true}, {"error", "Could not continue this task. Check your connection and try again."}}));
    // Here the flag is true, which is what adds executor_policy "any"; note and device arrive
    // trimmed.
    EXPECT_EQ(last().json(), Json({{"run_on", "pc"}, {"note", "n"}, {"executor_policy", "any"}}));
}

TEST_F(WebClientTest, PolicyAndHandoffAreNullOnAnyFailure) {
    signIn();
    server.on("POST", "/api/studio/approval-policy").reply(200, R"({"policy":{"mode":"ask"}})").reply(200, R"({"policy":[1]})");
    // Passing a policy turns the request into a save; without one the same route is asked with
    // action get.
    EXPECT_EQ(runTask(agent.approvalPolicy(Json{{"mode", "ask"}})), Json({{"mode", "ask"}}));
    EXPECT_EQ(last().json(), Json({{"action", "save"}, {"policy", {{"mode", "ask"}}}}));
    EXPECT_TRUE(last().header("X-Quarnhold-Actor").isEmpty());
    // The status is 200, but the policy is a list and not an object, so the caller gets nullopt.
    EXPECT_EQ(runTask(client.approvalPolicy()), std::nullopt);
    EXPECT_EQ(last().json(), Json({{"action", "get"}}));

    server.on("POST", "/api/auth/browser-handoff")
        .reply(200, R"({"code":" c1 ","nonce":" n ","cookie":"__Host-zq_hb_0123abcd"})")
        .reply(200, R"({"code":"  "})")
        .reply(500, R"({"code":"c"})");
    const auto handoff = runTask(agent.createBrowserHandoff());
    ASSERT_TRUE(handoff);
    EXPECT_EQ(handoff->code, "c1");
    EXPECT_EQ(handoff->nonce, "n");
    EXPECT_TRUE(last().body.isEmpty());
    EXPECT_EQ(last().header("X-Quarnhold-Actor"), "agent");
    // A blank code is as useless as none. The next reply carries a usable code but has status 500,
    // and the status decides.
    EXPECT_EQ(runTask(agent.createBrowserHandoff()), std::nullopt);
    EXPECT_EQ(runTask(agent.createBrowserHandoff()), std::nullopt);
}

// The client is destroyed while its post is still open, so ending the call must not depend on the
// client being alive.
TEST_F(WebClientTest, DisposeEndsCallsInFlight) {
    signIn();
    server.on("POST", "/api/intent").never();
    auto client2 = std::make_unique<WebClient>();
    Pending<std::optional<platform::net::Response>> post(client2->postJson(server.url("/api/intent"), Json{{"a", 1}}));
    ASSERT_TRUE(server.waitForRequest("POST", "/api/intent").has_value());
    client2->dispose();
    client2.reset();
    ASSERT_TRUE(test::waitUntil([&] { return post.done(); }));
    // The ended call yields a response that is not ok. An empty optional is what postJson returns
    // when signed out, so callers can tell the two apart.
    ASSERT_TRUE(post.value()->has_value());
    EXPECT_FALSE((*post.value())->ok());
}

} // namespace
