/*
 * Drives the notification service from a user's answer to a desktop notification through to its
 * two outcomes: an HTTP request at a fake product server, or a recorded step in the app's routing.
 * The fixture signs in as u1 and holds one service and one recorder. A test sets its server
 * replies and the data kept for a toast first, then sends a tap or calls the service. It then
 * compares the request bodies and the list of steps. Network work finishes after the tap call
 * returns, so tests wait for a request, or settle, before they count.
 */
#include <gtest/gtest.h>

#include "dunst_session.h"
#include "recording_routes.h"
#include "services/notification/notification_preferences.h"
#include "services/notification/notification_service.h"
#include "services/notification/notification_tracking_service.h"
#include "signed_in_cloud.h"
#include "platform/json_fields.h"
#include "clock_support.h"
#include "base/api/home_controller_port.h"
#include "platform/prefs/prefs.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/services/cloud_messaging.h"
#include "run_task.h"

using namespace qh;
using test::runTask;
using test::waitUntil;
using namespace std::chrono_literals;
using Response = platform::DesktopNotifier::Response;

namespace {

// The routing against the fake product server, signed in as u1.
class NotificationServerTest : public test::SignedInCloudTest {
protected:
    // Declared before the service, so the recorder is registered by the time the service is built,
    // and is still there when the service is destroyed.
    test::RecordingRoutes routes;
    NotificationService service;

    NotificationServerTest() {
        signIn("u1");
        service.markStartupNavigationComplete();
    }
};

// The tap's key is an action id and a toast id joined by a colon. For "ans_yes:f1" the service
// looks up the data kept for f1, because the response itself carries an empty object. It takes
// loop_id, question_id and the label stored under ans_yes into the report.
TEST_F(NotificationServerTest, AQuickAnswerReportsWithTheKeptDataAndOpensNothing) {
    routes.routes->dataForToast = [](const QString &id) {
        return id == u"f1" ? Json{{"loop_id", "L1"}, {"question_id", "q1"}, {"action_labels", {{"ans_yes", "Yes please"}}}}
                           : Json::object();
    };
    server.on("POST", "/api/v1/notifications/action").reply(200, "{}");
    // Three spaces count as an empty reply. The toast has kept data, so the blank text is what
    // stops this one from being sent.
    service.handleNotificationTap(Response{1, "reply_input:f1", "   ", Json::object(), false});
    service.handleNotificationTap(Response{1, "ans_yes:f1", {}, Json::object(), false});
    const auto request = server.waitForRequest("POST", "/api/v1/notifications/action");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->json(), (Json{{"notification_id", "f1"}, {"action_id", "ans_yes"}, {"user_id", "u1"},
                                     {"loop_id", "L1"}, {"question_id", "q1"}, {"action_label", "Yes please"}}));
    EXPECT_TRUE(request->header("Authorization").startsWith("Bearer "));
    // The wait above ends at the first request. Settling gives a second one time to arrive, so the
    // count of 1 also covers the blank reply.
    settle();
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/notifications/action").size(), 1) << "an empty reply sends nothing";
    EXPECT_TRUE(routes.steps.isEmpty()) << routes.steps.join(", ").toStdString();
}

// Two toasts with different asks show that each answer goes to the ask of its own toast: f1 holds
// ask1 and its button ans_1 is labelled Allow, giving "ask1=allow", while f2 and ans_2 give
// "ask2=deny". Both taps are still reported to the server as actions.
TEST_F(NotificationServerTest, AllowAndDenyOnADeviceAsksNoticeAnswerTheAsk) {
    routes.routes->dataForToast = [](const QString &id) {
        return Json{{"type", "agent_ping"}, {"device_approval_id", id == u"f1" ? "ask1" : "ask2"},
                    {"action_labels", {{"ans_1", "Allow"}, {"ans_2", "Deny"}}}};
    };
    QStringList answered;
    routes.routes->answerDeviceAsk = [&answered](QString askId, bool approve) -> QCoro::Task<bool> {
        answered << askId + (approve ? "=allow" : "=deny");
        co_return true;
    };
    server.on("POST", "/api/v1/notifications/action").reply(200, "{}");
    service.handleNotificationTap(Response{1, "ans_1:f1", {}, Json::object(), false});
    service.handleNotificationTap(Response{2, "ans_2:f2", {}, Json::object(), false});
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("POST", "/api/v1/notifications/action").size() == 2; }));
    EXPECT_EQ(answered, (QStringList{"ask1=allow", "ask2=deny"}));
    EXPECT_TRUE(routes.steps.isEmpty()) << "answered where it was shown; nothing opens" << routes.steps.join(", ").toStdString();
}

TEST_F(NotificationServerTest, AReportWaitsUpToFiveSecondsForTheSignIn) {
    server.on("POST", "/api/v1/notifications/action").reply(200, "{}");
    signOut();
    bool done = false;
    // The lambda is a coroutine that reads its captures after it resumes, so it needs a name that
    // lives until the report is done. Called as a temporary, it would leave the suspended
    // coroutine with dangling captures.
    const auto report = [&]() -> QCoro::Task<> {
        co_await service.reportActionToServer(QStringLiteral("open_music"), QStringLiteral("n1"));
        done = true;
    };
    // Calling it runs the report up to its first suspension, and the task is held here while the
    // test moves the clock. At 1 s nobody is signed in. The sign-in then comes, and by 1.2 s, well
    // inside the five seconds, the report may go on.
    auto reporting = report();
    advance(std::chrono::seconds(1));
    EXPECT_FALSE(done) << "still waiting for the person";
    signIn("u1");
    advance(std::chrono::milliseconds(200));
    const auto request = server.waitForRequest("POST", "/api/v1/notifications/action");
    ASSERT_TRUE(request);
    EXPECT_EQ(json::string(request->json(), "user_id"), "u1");
    ASSERT_TRUE(test::waitUntil([&] { return done; }));

    // Nobody within five seconds: not reported.
    signOut();
    test::runWithClock(clock.clock, service.reportActionToServer(QStringLiteral("open_music"), QStringLiteral("n2")));
    // Still the single request for n1, so n2 was dropped and not queued for a later sign-in.
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/notifications/action").size(), 1);
}

// Uses a real notification daemon on its own bus name, so what is checked is the text the daemon
// was given, after the 409 reply has passed through the service and the notifier.
TEST_F(NotificationServerTest, ARefusedAnswerIsAnnouncedWithTheServersReason) {
    test::DunstSession dunst;
    ASSERT_TRUE(dunst.isUp()) << dunst.error().toStdString();
    platform::DesktopNotifier notifier(QStringLiteral("org.freedesktop.Notifications"), nullptr, dunst.busName());
    // The announcement is shown through the notifier of the shared instance, even though the tap
    // below goes to the fixture's own service.
    NotificationService::instance().setLocalNotifier(&notifier);
    server.on("POST", "/api/v1/notifications/action").replyJson(409, {{"detail", " This approval already closed. "}});
    service.handleNotificationTap(Response{1, "approve:approval_7", {}, Json::object(), false});
    // The server id turns non-zero once the daemon has accepted the announcement. Reading the
    // history earlier could find it empty.
    ASSERT_TRUE(waitUntil([&] { return notifier.serverIdOf(NotificationService::turnNotificationKey({})) != 0; }));
    const Json shown = dunst.closeAllAndReadHistory();
    // The shared instance outlives this test but the notifier is a local, so the pointer is taken
    // back before the size check, which leaves the test when it fails.
    NotificationService::instance().setLocalNotifier(nullptr);
    ASSERT_EQ(shown.size(), 1u) << shown.dump();
    EXPECT_EQ(shown[0]["summary"], "Couldn't send your answer");
    EXPECT_EQ(shown[0]["body"], "This approval already closed.");
}

// An endpoint comes with the notification's data, so it has to match the server in scheme, host
// and port before a signed-in request goes to it. Comparing the start of the text would not do, as
// the first two entries both begin with the base. In the second, everything before the @ is read
// as user name and password, and the host is what follows.
TEST_F(NotificationServerTest, AButtonEndpointReachesOnlyTheProductServer) {
    const QString base = server.baseUrl().toString();
    server.on("POST", "/api/v1/notifications/reviews/action").reply(200, "{}");
    const QString foreign[] = {
        base + ".evil.example/api/v1/x",            // a prefix of the host is not the host
        base + "@evil.example/api/v1/x",            // nor is user information
        "https://127.0.0.1:" + QString::number(server.port()) + "/api/v1/x",  // another scheme
        "http://127.0.0.1:1/api/v1/x",               // another port
        "api/v1/x",
    };
    for (const QString &endpoint : foreign) {
        EXPECT_FALSE(NotificationService::resolveApiEndpoint(endpoint, base)) << endpoint.toStdString();
        EXPECT_FALSE(runTask(service.fireApiAction(endpoint, Json::object()))) << endpoint.toStdString();
    }
    // Refusal happens before any network use: none of the five endpoints left a request, not even
    // one that failed later.
    EXPECT_TRUE(server.requests().isEmpty());
    // The same endpoint is accepted in both forms, as a full address on the server and as a path
    // with a leading slash. Without that slash the path was refused above.
    EXPECT_TRUE(runTask(service.fireApiAction(base + "/api/v1/notifications/reviews/action", {{"a", 1}})));
    EXPECT_TRUE(runTask(service.fireApiAction("/api/v1/notifications/reviews/action", {{"a", 2}})));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/notifications/reviews/action").size(), 2);
}

// Cleanup has three parts: the device document named by the token, the topic named by the user id,
// and the token itself. The token is deleted last, since the two earlier steps still depend on it
// or on the person being signed in.
TEST_F(NotificationServerTest, SignOutRemovesThisComputersDeviceTopicAndToken) {
    platform::cloud::CloudMessaging &messaging = project.messaging();
    // No token made yet: nothing is deleted and no topic is left.
    test::runTask(messaging.deleteToken());
    test::runTask(NotificationService::cleanupUserTokens());
    for (const auto &call : messaging.calls()) EXPECT_NE(call.operation, "unsubscribeFromTopic");

    const QString token = test::runTask(messaging.getToken());
    // The device document is keyed by the token, so cleanup can find this computer's entry without
    // touching others of the same person.
    admin.set("users/u1/devices/" + token, platform::cloud::CloudMap::fromJson(Json{{"platform", "linux"}}));
    test::runTask(NotificationService::cleanupUserTokens());
    EXPECT_FALSE(admin.read("users/u1/devices/" + token).has_value());
    ASSERT_FALSE(messaging.calls().isEmpty());
    QStringList ops;
    for (const auto &call : messaging.calls()) ops << call.operation + u':' + call.argument;
    EXPECT_TRUE(ops.endsWith("deleteToken:")) << ops.join(' ').toStdString();
    EXPECT_TRUE(ops.contains("unsubscribeFromTopic:u1")) << ops.join(' ').toStdString();
    EXPECT_FALSE(messaging.storedToken());

    // Signed out already: the token stays for the next person to clean up.
    const QString next = test::runTask(messaging.getToken());
    signOut();
    test::runTask(NotificationService::cleanupUserTokens());
    EXPECT_EQ(messaging.storedToken(), next);
}

// The stored position is text, "latitude, longitude". "52.5, 13.4" becomes two numbers, with the
// space after the comma ignored. With nothing stored the probe is still answered, but without
// coordinates. Text that does not parse gives no answer at all.
TEST_F(NotificationServerTest, AContextProbeAnswersWithTheStoredPositionOnly) {
    server.on("POST", "/api/v1/context-signals/event").replyJson(200, {{"ok", true}});
    struct Case {
        const char *stored;
        Json sent;  // null: nothing sent
    };
    for (const Case &c : {Case{"52.5, 13.4", {{"type", "probe_response"}, {"latitude", 52.5}, {"longitude", 13.4}}},
                          Case{"", {{"type", "probe_response"}}}, Case{"north,south", nullptr}}) {
        platform::prefs::Prefs::instance().setString(QStringLiteral("user_current_location"), QString::fromLatin1(c.stored));
        // The server keeps requests from earlier rounds, so each round compares with the count
        // taken just before it.
        const qsizetype before = server.requestsTo("POST", "/api/v1/context-signals/event").size();
        test::runTask(NotificationService::handleContextProbe());
        const auto sent = server.requestsTo("POST", "/api/v1/context-signals/event");
        if (c.sent.is_null()) {
            EXPECT_EQ(sent.size(), before) << c.stored << ": a position that does not parse sends nothing";
            continue;
        }
        ASSERT_EQ(sent.size(), before + 1) << c.stored;
        EXPECT_EQ(sent.last().json(), c.sent) << c.stored;
        EXPECT_TRUE(sent.last().header("Authorization").startsWith("Bearer ")) << c.stored;
    }
    // Spaces around the type are ignored when a probe is recognised.
    EXPECT_TRUE(NotificationService::isContextProbe({{"type", " context_probe "}}));
    EXPECT_FALSE(NotificationService::isContextProbe({{"type", "agent_ping"}}));
    signOut();
    const qsizetype before = server.requestsTo("POST", "/api/v1/context-signals/event").size();
    test::runTask(NotificationService::handleContextProbe());
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/context-signals/event").size(), before) << "nobody signed in";
}

// The home controller as the notification layer sees it: only its combined id is read here.
class CombinedIdHome final : public HomeControllerPort {
public:
    explicit CombinedIdHome(QString combined) : _combined(std::move(combined)) {}
    // With no avatar offered here, an acting id of u1_home can come only from getCombinedUserId.
    bool hasCurrentAvatar() const override { return false; }
    QCoro::Task<std::optional<Json>> getCurrentAvatar(bool) override { co_return std::nullopt; }
    QString getCombinedUserId() const override { return _combined; }
    QCoro::Task<bool> setCurrentAvatar(Json) override { co_return false; }

private:
    QString _combined;
};

TEST_F(NotificationServerTest, APostMadeForThePersonActsAsTheirAvatarAndRefreshesTheThreads) {
    server.on("POST", "/api/ai-agent/background-task").replyJson(202, {{"conversation_id", "chat_run_1"}});
    // Runs one creation and returns the user-id header it was sent with, which names who the post
    // is made as. Clearing the steps first leaves just this run's steps to compare. The lambda
    // returns a value, so it uses EXPECT, as ASSERT needs a void function, and it guards last()
    // against an empty list itself.
    const auto actingOf = [&](const Json &payload) {
        const qsizetype before = server.requestsTo("POST", "/api/ai-agent/background-task").size();
        routes.steps.clear();
        test::runTask(service.navigateToAgentChatForCreation(payload));
        const auto sent = server.requestsTo("POST", "/api/ai-agent/background-task");
        EXPECT_EQ(sent.size(), before + 1);
        return sent.isEmpty() ? QByteArray() : sent.last().header("user-id");
    };
    // No home controller and no avatar in the payload: the current avatar of the person's document.
    admin.set("users/u1", platform::cloud::CloudMap::fromJson(Json{{"currentAvatar", {{"id", "av9"}, {"name", "Nova"}}}}));
    // The acting id is the signed-in id, an underscore and the avatar id. Sources are tried in
    // order: the home controller's combined id, the payload's avatar_id, then currentAvatar in the
    // person's document. The calls below add or remove one source at a time.
    EXPECT_EQ(actingOf({{"notification_id", "n1"}, {"body", "autumn"}}), "u1_av9");
    EXPECT_EQ(routes.steps, (QStringList{"refresh threads", "notice Creating post ✨"})) << "the new thread is listed before the notice";
    EXPECT_EQ(actingOf({{"notification_id", "n2"}, {"avatar_id", "av2"}}), "u1_av2") << "the payload's avatar before the document's";

    auto home = std::make_shared<CombinedIdHome>(QStringLiteral("u1_home"));
    platform::Registry::instance().put<HomeControllerPort>(home);
    EXPECT_EQ(actingOf({{"notification_id", "n3"}, {"avatar_id", "av2"}}), "u1_home") << "the home's combined id first";
    // The home controller comes first in that order, so it must be gone before the last case, and
    // before other tests use the shared registry.
    platform::Registry::instance().remove<HomeControllerPort>({}, true);

    // Writes the document anew without currentAvatar. Were av9 still there, the next call would
    // act as u1_av9.
    admin.set("users/u1", platform::cloud::CloudMap::fromJson(Json{{"name", "no avatar"}}));
    EXPECT_EQ(actingOf({{"notification_id", "n4"}}), "u1") << "no avatar anywhere: the bare id";
}

// The base has a path of its own, so an endpoint must stay below /v2 as well as on the host. No
// fixture is needed, since resolving is a static function of two strings.
TEST(NotificationEndpoints, AnEndpointStaysUnderTheServersBase) {
    const QString base = QStringLiteral("https://api.example.org/v2");
    // A leading slash means the base's path, not the root of the host: /x?y=1 is placed after /v2
    // and keeps its query.
    EXPECT_EQ(NotificationService::resolveApiEndpoint("/x?y=1", base), QUrl("https://api.example.org/v2/x?y=1"));
    // Host names compare without regard to case, and 443 is the default port for https, so this is
    // the same server.
    EXPECT_EQ(NotificationService::resolveApiEndpoint("https://API.example.org:443/v2/x", base), QUrl("https://API.example.org:443/v2/x"));
    // The dots are resolved before the check: /v2/../admin becomes /admin, which lies outside /v2.
    EXPECT_FALSE(NotificationService::resolveApiEndpoint("/../admin", base));
    // /v20 begins with the text /v2 but is another path segment, so the comparison has to end at a
    // slash.
    EXPECT_FALSE(NotificationService::resolveApiEndpoint("https://api.example.org/v20/x", base));
    EXPECT_FALSE(NotificationService::resolveApiEndpoint("https://api.example.org/admin", base));
    EXPECT_FALSE(NotificationService::resolveApiEndpoint("https://api.example.org.evil.example/v2/x", base));
}

// An empty action key stands for a click on the notification's body. Here the data arrives in the
// response itself, so no kept data is set up. The steps are checked without waiting, so the window
// must surface and the page change before the tap call returns.
TEST_F(NotificationServerTest, OpeningABodyTracksTheClickAndRoutes) {
    server.on("POST", "/api/v1/notifications/track-click").reply(200, "{}");
    server.on("POST", "/api/v1/notifications/action").reply(200, "{}");
    service.handleNotificationTap(Response{1, {}, {}, Json{{"notification_id", "n5"}, {"type", "journal"}}, false});
    EXPECT_EQ(routes.steps, (QStringList{"surface", "go journal"}));
    const auto click = server.waitForRequest("POST", "/api/v1/notifications/track-click");
    ASSERT_TRUE(click);
    EXPECT_EQ(click->json(), (Json{{"notification_id", "n5"}, {"user_id", "u1"}, {"notification_type", "journal"},
                                   {"additional_data", {{"device_info", nullptr}, {"platform", "linux"}}}}));
    const auto opened = server.waitForRequest("POST", "/api/v1/notifications/action");
    ASSERT_TRUE(opened);
    // A body click has no action id of its own and is reported as "opened", next to the click
    // tracking.
    EXPECT_EQ(opened->json()["action_id"], "opened");
}

// Here the reply comes without text and with the response's last member true, and it opens the
// conversation from the kept data. The first test sent a blank reply with that member false, and
// nothing opened.
TEST_F(NotificationServerTest, AReplyButtonWithoutAFieldOpensTheThread) {
    routes.routes->dataForToast = [](const QString &) { return Json{{"type", "agent_ping"}, {"conversationId", "c3"}}; };
    service.handleNotificationTap(Response{1, "reply_input:f9", {}, Json::object(), true});
    // Steps that the routing put on a timer run within this second of the manual clock, before the
    // list is read.
    advance(1s);
    EXPECT_EQ(routes.steps, (QStringList{"surface", "go agent", "load c3"}));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(NotificationServerTest, PreferencesReadAndSaveThroughTheServer) {
    server.on("GET", "/api/v1/notifications/preferences/u1")
        .replyJson(200, {{"success", true}, {"preferences", {{"daily_limit", 4}, {"check_in_preference", "Rarely"}}}});
    const NotificationPreferences read = runTask(NotificationPreferencesService::getPreferences());
    EXPECT_EQ(read.dailyLimit, 4);
    // The server's "Rarely" is read in lower case, so callers can compare with one spelling.
    EXPECT_EQ(read.checkInPreference, "rarely");

    // Replaces the reply set above. A limit sent as text is not converted to 4: the read falls
    // back to the defaults.
    server.on("GET", "/api/v1/notifications/preferences/u1").replyJson(200, {{"success", true}, {"preferences", {{"daily_limit", "4"}}}});
    EXPECT_EQ(runTask(NotificationPreferencesService::getPreferences()), NotificationPreferences::defaults());

    // A status of 200 is not enough for a save to count. The success field must be the boolean
    // true, and the text "true" is taken as a failure.
    server.on("POST", "/api/v1/notifications/preferences").replyJson(200, {{"success", "true"}});
    EXPECT_FALSE(runTask(NotificationPreferencesService::savePreferences("often", "water", -1)));
    server.on("POST", "/api/v1/notifications/preferences").replyJson(200, {{"success", true}});
    EXPECT_TRUE(runTask(NotificationPreferencesService::savePreferences("often", "water", -1)));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/notifications/preferences").last().json(),
              (Json{{"user_id", "u1"}, {"daily_limit", -1}, {"custom_prompt", "water"}, {"check_in_preference", "often"}}));

    signOut();
    // Without a signed-in user both calls return false before reaching the network, so the count
    // stays as it was.
    const int before = server.requests().size();
    EXPECT_FALSE(runTask(NotificationPreferencesService::savePreferences("often", "", 1)));
    EXPECT_FALSE(runTask(NotificationTrackingService::trackNotificationClick("n1", std::nullopt)));
    EXPECT_EQ(server.requests().size(), before);
}

} // namespace
