/*
 * Drives the notification endpoints over HTTP as one signed-in person and checks both places where
 * a ping can be seen: the history feed and the device channel. Each test starts with a running
 * server and ana's token, and most calls go through a helper that checks the status and parses the
 * reply. State builds up within a test, so entries counted late in it include pings sent near its
 * start. A second person, ben, shows that feeds, answers and preferences are closed to others.
 */
#include "device_channel_client.h"
#include "server/device/device_channel_server.h"
#include "server_fixture.h"

using namespace qh;
using namespace qh::test;

namespace {

class NotificationEndpointsTest : public ServerFixture {
protected:
    void SetUp() override {
        start();
        token = idTokenFor("ana");
    }
    // A null body is sent as no bytes at all, which the GET calls rely on. Refusals are parsed
    // like successes, so a caller that passes 400 or 404 can read "detail" from the result.
    Json callJson(QByteArray method, const QString &path, const Json &body = {}, int expected = 200) {
        const auto response = call(method, path, body.is_null() ? QByteArray() : dumpJson(body), token);
        EXPECT_EQ(response.status, expected) << path.toStdString() << " " << response.body.toStdString();
        return parseJson(response.body);
    }
    QString token;
};

// The same question asked again later is an entry of its own: the app's duplicate check reads
// title, body and "date", so "date" is the instant it was sent.
TEST_F(NotificationEndpointsTest, TheSameQuestionAskedTwiceStaysTwoEntries) {
    for (int i = 0; i < 2; ++i) callJson("POST", "/api/v1/notifications/agent-ping", {{"title", "Delete files?"}, {"body", "rm report.txt"}});
    const Json feed = callJson("GET", "/api/v1/notifications/history-feed/ana");
    ASSERT_EQ(feed["notifications"].size(), 2u);
    for (const Json &entry : feed["notifications"]) {
        EXPECT_EQ(entry["date"], entry["sent_at"]);
        // A day alone, such as 2026-01-01, is exactly 10 characters, so an 11th shows that
        // something follows it.
        EXPECT_GT(entry["date"].get<std::string>().size(), 10u) << "more than the day";
    }
}

// A ping reaches the person's connected computers as a "notification" frame with its buttons,
// and stays in their history, where answers and opens are recorded.
TEST_F(NotificationEndpointsTest, APingIsPushedKeptAndAnswered) {
    // Sent without a token, unlike callJson, which always adds ana's.
    EXPECT_EQ(call("POST", "/api/v1/notifications/agent-ping", R"({"title":"a","body":"b"})").status, 401);
    EXPECT_EQ(callJson("POST", "/api/v1/notifications/agent-ping", {{"title", "a"}, {"body", " "}}, 400)["detail"],
              "A notification needs a title and a body.");
    // No computer is connected yet, so nothing is delivered, but the ping is still stored: it is
    // the older of the two entries counted further down.
    EXPECT_EQ(callJson("POST", "/api/v1/notifications/agent-ping", {{"title", "a"}, {"body", "b"}})["delivered"], false);

    DeviceChannelClient computer(server->deviceChannel().url());
    ASSERT_TRUE(computer.open(token));
    computer.registerAs("ana", "d1", "Desk");
    // The roster is awaited so that the registration has been handled before the ping goes out; a
    // ping sent earlier could find no computer and answer delivered false.
    ASSERT_TRUE(computer.nextRoster());
    const Json answer = callJson("POST", "/api/v1/notifications/agent-ping",
                                 {{"title", "Report ready"}, {"body", "All three invoices are paid."}, {"conversationId", "c1"},
                                  {"options", {"Thanks", "Send it"}}, {"ask", true}});
    EXPECT_EQ(answer["delivered"], true);
    const auto frame = computer.next("notification");
    ASSERT_TRUE(frame);
    const std::string id = answer["notification_id"];
    EXPECT_EQ((*frame)["id"], id);
    EXPECT_EQ((*frame)["title"], "Report ready");
    const Json &data = (*frame)["data"];
    EXPECT_EQ(data["conversationId"], "c1");
    EXPECT_EQ(data["notification_id"], id);
    // Labels are keyed by position counting from 1, so the first option, Thanks, becomes ans_1,
    // the id that an answer sends back.
    EXPECT_EQ(data["action_labels"], (Json{{"ans_1", "Thanks"}, {"ans_2", "Send it"}}));
    // "interactive" is a string holding JSON, so it needs a second parse. Its three actions are
    // the two options followed by the free-text reply of this ping with "ask" set.
    const Json envelope = parseJson(QByteArray::fromStdString(data["interactive"].get<std::string>()));
    ASSERT_EQ(envelope["actions"].size(), 3u);
    EXPECT_EQ(envelope["actions"][2]["id"], "reply_input");

    // Another person's computer hears nothing, and cannot read or answer Ana's history.
    const QString ben = idTokenFor("ben");
    EXPECT_EQ(call("GET", "/api/v1/notifications/history-feed/ana", {}, ben).status, 403);
    EXPECT_EQ(call("POST", "/api/v1/notifications/action", dumpJson(Json{{"notification_id", id}, {"action_id", "ans_1"}}), ben).status,
              404);

    callJson("POST", "/api/v1/notifications/track-click",
             {{"notification_id", id}, {"additional_data", {{"platform", "linux"}}}});
    Json feed = callJson("GET", "/api/v1/notifications/history-feed/ana?limit=30");
    // Two, because the ping with the blank body was refused without leaving an entry.
    ASSERT_EQ(feed["notifications"].size(), 2u);
    EXPECT_EQ(feed["notifications"][0]["title"], "Report ready") << "newest first";
    EXPECT_EQ(feed["notifications"][0]["status"], "clicked");

    callJson("POST", "/api/v1/notifications/action",
             {{"notification_id", id}, {"action_id", "reply_input"}, {"input_text", "Great, thanks"}, {"user_id", "ana"}});
    callJson("POST", "/api/v1/notifications/action", {{"notification_id", id}, {"action_id", "opened"}});
    feed = callJson("GET", "/api/v1/notifications/history-feed/ana");
    const Json entry = feed["notifications"][0];
    EXPECT_EQ(entry["status"], "action_taken") << "a later open keeps the answer";
    EXPECT_EQ(entry["action_id"], "reply_input");
    EXPECT_EQ(entry["answers"][0]["input_text"], "Great, thanks");
    EXPECT_EQ(callJson("POST", "/api/v1/notifications/action", {{"notification_id", "nope"}, {"action_id", "x"}}, 404)["detail"],
              "This notification is no longer in your history.");
}

TEST_F(NotificationEndpointsTest, PreferencesAreKeptPerPerson) {
    // Nothing has been saved yet, so these are the defaults.
    EXPECT_EQ(callJson("GET", "/api/v1/notifications/preferences/ana")["preferences"],
              (Json{{"check_in_preference", "sometimes"}, {"daily_limit", 1}, {"custom_prompt", ""}}));
    callJson("POST", "/api/v1/notifications/preferences",
             {{"user_id", "ana"}, {"daily_limit", -1}, {"custom_prompt", "water"}, {"check_in_preference", "often"}});
    const Json read = callJson("GET", "/api/v1/notifications/preferences/ana");
    EXPECT_EQ(read["success"], true);
    // -1 is accepted and comes back unchanged, not clamped to 0 or replaced by the default of 1.
    EXPECT_EQ(read["preferences"]["daily_limit"], -1);
    EXPECT_EQ(read["preferences"]["custom_prompt"], "water");
    EXPECT_EQ(read["preferences"]["check_in_preference"], "often");
    // A number sent as text is refused, not converted. The next call has a proper number but names
    // another person, which gives 403 instead.
    callJson("POST", "/api/v1/notifications/preferences", {{"daily_limit", "3"}, {"check_in_preference", "often"}}, 400);
    callJson("POST", "/api/v1/notifications/preferences",
             {{"user_id", "ben"}, {"daily_limit", 3}, {"check_in_preference", "often"}}, 403);
    EXPECT_EQ(call("GET", "/api/v1/notifications/preferences/ana", {}, idTokenFor("ben")).status, 403);
}

TEST_F(NotificationEndpointsTest, StatusSaysWhatIsMissing) {
    EXPECT_EQ(callJson("GET", "/api/v1/notifications/agent-status/ana", {}, 404)["detail"],
              "Your companion has not reported a cadence yet.");
}

} // namespace
