#include <gtest/gtest.h>

#include "dunst_session.h"
#include "recording_routes.h"
#include "services/notification/notification_preferences.h"
#include "services/notification/notification_service.h"
#include "services/notification/notification_tracking_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using test::runTask;
using test::waitUntil;
using namespace std::chrono_literals;
using Response = platform::DesktopNotifier::Response;

namespace {

// The routing against the fake product server, signed in as u1.
class NotificationServerTest : public test::SignedInCloudTest {
protected:
    test::RecordingRoutes routes;
    NotificationService service;

    NotificationServerTest() {
        signIn("u1");
        service.markStartupNavigationComplete();
    }
};

TEST_F(NotificationServerTest, AQuickAnswerReportsWithTheKeptDataAndOpensNothing) {
    routes.routes->dataForToast = [](const QString &id) {
        return id == u"f1" ? Json{{"loop_id", "L1"}, {"question_id", "q1"}, {"action_labels", {{"ans_yes", "Yes please"}}}}
                           : Json::object();
    };
    server.on("POST", "/api/v1/notifications/action").reply(200, "{}");
    service.handleNotificationTap(Response{1, "reply_input:f1", "   ", Json::object(), false});
    service.handleNotificationTap(Response{1, "ans_yes:f1", {}, Json::object(), false});
    const auto request = server.waitForRequest("POST", "/api/v1/notifications/action");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->json(), (Json{{"notification_id", "f1"}, {"action_id", "ans_yes"}, {"user_id", "u1"},
                                     {"loop_id", "L1"}, {"question_id", "q1"}, {"action_label", "Yes please"}}));
    EXPECT_TRUE(request->header("Authorization").startsWith("Bearer "));
    settle();
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/notifications/action").size(), 1) << "an empty reply sends nothing";
    EXPECT_TRUE(routes.steps.isEmpty()) << routes.steps.join(", ").toStdString();
}

TEST_F(NotificationServerTest, ARefusedAnswerIsAnnouncedWithTheServersReason) {
    test::DunstSession dunst;
    ASSERT_TRUE(dunst.isUp()) << dunst.error().toStdString();
    platform::DesktopNotifier notifier(QStringLiteral("org.freedesktop.Notifications"), nullptr, dunst.busName());
    NotificationService::instance().setLocalNotifier(&notifier);
    server.on("POST", "/api/v1/notifications/action").replyJson(409, {{"detail", " This approval already closed. "}});
    service.handleNotificationTap(Response{1, "approve:approval_7", {}, Json::object(), false});
    ASSERT_TRUE(waitUntil([&] { return notifier.serverIdOf(NotificationService::turnNotificationKey({})) != 0; }));
    const Json shown = dunst.closeAllAndReadHistory();
    NotificationService::instance().setLocalNotifier(nullptr);
    ASSERT_EQ(shown.size(), 1u) << shown.dump();
    EXPECT_EQ(shown[0]["summary"], "Couldn't send your answer");
    EXPECT_EQ(shown[0]["body"], "This approval already closed.");
}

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
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(runTask(service.fireApiAction(base + "/api/v1/notifications/reviews/action", {{"a", 1}})));
    EXPECT_TRUE(runTask(service.fireApiAction("/api/v1/notifications/reviews/action", {{"a", 2}})));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/notifications/reviews/action").size(), 2);
}

TEST(NotificationEndpoints, AnEndpointStaysUnderTheServersBase) {
    const QString base = QStringLiteral("https://api.example.org/v2");
    EXPECT_EQ(NotificationService::resolveApiEndpoint("/x?y=1", base), QUrl("https://api.example.org/v2/x?y=1"));
    EXPECT_EQ(NotificationService::resolveApiEndpoint("https://API.example.org:443/v2/x", base), QUrl("https://API.example.org:443/v2/x"));
    EXPECT_FALSE(NotificationService::resolveApiEndpoint("/../admin", base));
    EXPECT_FALSE(NotificationService::resolveApiEndpoint("https://api.example.org/v20/x", base));
    EXPECT_FALSE(NotificationService::resolveApiEndpoint("https://api.example.org/admin", base));
    EXPECT_FALSE(NotificationService::resolveApiEndpoint("https://api.example.org.evil.example/v2/x", base));
}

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
    EXPECT_EQ(opened->json()["action_id"], "opened");
}

TEST_F(NotificationServerTest, AReplyButtonWithoutAFieldOpensTheThread) {
    routes.routes->dataForToast = [](const QString &) { return Json{{"type", "agent_ping"}, {"conversationId", "c3"}}; };
    service.handleNotificationTap(Response{1, "reply_input:f9", {}, Json::object(), true});
    advance(1s);
    EXPECT_EQ(routes.steps, (QStringList{"surface", "go agent", "load c3"}));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(NotificationServerTest, PreferencesReadAndSaveThroughTheServer) {
    server.on("GET", "/api/v1/notifications/preferences/u1")
        .replyJson(200, {{"success", true}, {"preferences", {{"daily_limit", 4}, {"check_in_preference", "Rarely"}}}});
    const NotificationPreferences read = runTask(NotificationPreferencesService::getPreferences());
    EXPECT_EQ(read.dailyLimit, 4);
    EXPECT_EQ(read.checkInPreference, "rarely");

    server.on("GET", "/api/v1/notifications/preferences/u1").replyJson(200, {{"success", true}, {"preferences", {{"daily_limit", "4"}}}});
    EXPECT_EQ(runTask(NotificationPreferencesService::getPreferences()), NotificationPreferences::defaults());

    server.on("POST", "/api/v1/notifications/preferences").replyJson(200, {{"success", "true"}});
    EXPECT_FALSE(runTask(NotificationPreferencesService::savePreferences("often", "water", -1)));
    server.on("POST", "/api/v1/notifications/preferences").replyJson(200, {{"success", true}});
    EXPECT_TRUE(runTask(NotificationPreferencesService::savePreferences("often", "water", -1)));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/notifications/preferences").last().json(),
              (Json{{"user_id", "u1"}, {"daily_limit", -1}, {"custom_prompt", "water"}, {"check_in_preference", "often"}}));

    signOut();
    const int before = server.requests().size();
    EXPECT_FALSE(runTask(NotificationPreferencesService::savePreferences("often", "", 1)));
    EXPECT_FALSE(runTask(NotificationTrackingService::trackNotificationClick("n1", std::nullopt)));
    EXPECT_EQ(server.requests().size(), before);
}

} // namespace
