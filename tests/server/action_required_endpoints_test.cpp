/*
 * Sends requests to the notification and content-plan routes of a started server, then compares
 * the replies with documents in the same cloud database. A test calls start(), takes a token for
 * "ada", writes its documents directly and then makes its calls, so the route finds the seeded
 * state. The respond route is checked on two sides: the event that was answered, and the approval
 * documents that name that event. Database work goes through runTask, so a write has landed before
 * the next request is sent.
 */
#include "server_fixture.h"

#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

class ActionRequiredEndpointsTest : public ServerFixture {
protected:
    void seed(const QString &uid, const QString &id, CloudMap data) {
        auto writing = cloud().db().doc(QStringLiteral("users/%1/action_required_events/%2").arg(uid, id)).set(std::move(data));
        runTask(std::move(writing));
    }
    // Gives nullopt for a document that does not exist, which keeps a missing event apart from one
    // without fields. The answer test dereferences the result directly, so the event must have
    // been seeded first.
    std::optional<CloudMap> read(const QString &uid, const QString &id) {
        auto reading = cloud().db().doc(QStringLiteral("users/%1/action_required_events/%2").arg(uid, id)).get();
        const auto snap = runTask(std::move(reading));
        return snap.exists() ? std::optional(snap.data()) : std::nullopt;
    }
};

TEST_F(ActionRequiredEndpointsTest, ListsOnlyTheCallersPendingEvents) {
    start();
    const QString token = idTokenFor("ada");
    seed("ada", "e1", CloudMap{{"status", "pending"}, {"title", "Post it?"}});
    seed("ada", "e2", CloudMap{{"status", "approved"}});
    // e1 has no eventId field and is listed under its document id, while e3 has its own and must
    // be listed as "own". With e2 filtered out by its status, two of the three events are left.
    seed("ada", "e3", CloudMap{{"status", "pending"}, {"eventId", "own"}});
    const auto response = call("GET", "/api/v1/notifications/action-required/ada?status=pending&limit=200", {}, token);
    ASSERT_EQ(response.status, 200);
    const Json events = parseJson(response.body)["events"];
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["eventId"], "e1");
    EXPECT_EQ(events[0]["title"], "Post it?");
    EXPECT_EQ(events[1]["eventId"], "own");
    // A valid token used on another person's path gives 403; a call with no token gives 401.
    EXPECT_EQ(call("GET", "/api/v1/notifications/action-required/bob", {}, token).status, 403);
    EXPECT_EQ(call("GET", "/api/v1/notifications/action-required/ada").status, 401);
}

TEST_F(ActionRequiredEndpointsTest, AnAnswerSettlesThePendingEventOnce) {
    start();
    const QString token = idTokenFor("ada");
    seed("ada", "e1", CloudMap{{"status", "pending"}});
    const QByteArray answer = R"({"event_id":"e1","decision":"approve","widget_response":{"value":"once"},"edited_text":""})";
    const auto first = call("POST", "/api/v1/notifications/action-required/respond", answer, token);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(parseJson(first.body), (Json{{"success", true}, {"decision", "approve"}}));
    const auto stored = read("ada", "e1");
    // The decision and the stored status are different words: "approve" is sent and echoed back,
    // "approved" is stored.
    EXPECT_EQ(stored->value("status").toString(), "approved");
    EXPECT_EQ(stored->value("widget_response").toMap().value("value").toString(), "once");

    // The event is no longer pending after the first answer, so the identical body now meets a
    // conflict.
    EXPECT_EQ(call("POST", "/api/v1/notifications/action-required/respond", answer, token).status, 409);
    EXPECT_EQ(call("POST", "/api/v1/notifications/action-required/respond", R"({"event_id":"nope","decision":"reject"})", token).status,
              404);
    // A slash would add a segment to the document path, so this id is refused as malformed with
    // 400, where an unknown but well-formed id gives 404.
    EXPECT_EQ(call("POST", "/api/v1/notifications/action-required/respond", R"({"event_id":"a/b","decision":"reject"})", token).status,
              400);
    // e1 is already settled, yet a body without a decision gives 400 and not 409: the body is
    // checked before the event's state.
    EXPECT_EQ(call("POST", "/api/v1/notifications/action-required/respond", R"({"event_id":"e1"})", token).status, 400);
}

TEST_F(ActionRequiredEndpointsTest, AnAnswerSettlesTheServerApprovalsItAnswers) {
    start();
    const QString token = idTokenFor("ada");
    const auto approval = [&](const QString &id, CloudMap data) {
        auto writing = cloud().db().doc("users/ada/agent_approvals/" + id).set(std::move(data));
        runTask(std::move(writing));
    };
    const auto statusOf = [&](const QString &id) {
        auto reading = cloud().db().doc("users/ada/agent_approvals/" + id).get();
        return runTask(std::move(reading)).data().value("status").toString();
    };
    // The response is raw JSON that is pasted into the request body, so a bare string has to bring
    // its own quotes.
    struct Case {
        const char *decision;
        const char *response;
        const char *settled;
    };
    // With approve and reject the decision word matches the outcome. With "submitted" the widget's
    // value decides: "run" approves, a bare "no" denies, and "later" settles nothing, so the
    // approval stays pending.
    const Case cases[] = {{"approve", R"({"value":"once"})", "approved"},
                          {"reject", R"({"value":"no"})", "denied"},
                          {"submitted", R"({"value":"run"})", "approved"},
                          {"submitted", R"("no")", "denied"},
                          {"submitted", R"({"value":"later"})", "pending"}};
    int n = 0;
    for (const Case &c : cases) {
        // Gives ev1 to ev5, a new event for each case, because an event can be answered just once.
        const QString event = QStringLiteral("ev%1").arg(++n);
        seed("ada", event, CloudMap{{"status", "pending"}});
        approval("ap" + event, CloudMap{{"status", "pending"}, {"eventId", event}});
        // This approval names the same event but has already expired. An answer may settle pending
        // approvals and must not bring this one back.
        approval("done" + event, CloudMap{{"status", "expired"}, {"eventId", event}});
        const QByteArray body = QStringLiteral(R"({"event_id":"%1","decision":"%2","widget_response":%3})")
                                    .arg(event, c.decision, c.response).toUtf8();
        // The "later" case is also a 200: the answer is accepted even though the approval is left
        // open.
        ASSERT_EQ(call("POST", "/api/v1/notifications/action-required/respond", body, token).status, 200) << c.decision;
        EXPECT_EQ(statusOf("ap" + event), c.settled) << c.decision << c.response;
        EXPECT_EQ(statusOf("done" + event), "expired");
    }
}

// Content plans need the hosted generation service: the routes say so, after checking the call.
TEST_F(ActionRequiredEndpointsTest, ContentPlansAreNotMadeOnThisComputer) {
    start();
    const QString token = idTokenFor("ada");
    const auto made = call("POST", "/api/v1/content-plans/generate-from-idea", R"({"user_id":"ada","event_id":"e1","content_type":"video"})", token);
    EXPECT_EQ(made.status, 501);
    EXPECT_EQ(parseJson(made.body)["detail"],
              "Making a video from an idea needs the hosted generation service, which this computer does not run.");
    // Both refusals come ahead of the 501: a body naming bob is 403 under Ada's token, and one
    // holding nothing but a user_id is 400.
    EXPECT_EQ(call("POST", "/api/v1/content-plans/carousel/slide-info", R"({"user_id":"bob","draft_id":"d"})", token).status, 403);
    EXPECT_EQ(call("POST", "/api/v1/content-plans/carousel/regenerate-slide", R"({"user_id":"ada"})", token).status, 400);
}
