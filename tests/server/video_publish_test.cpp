/*
 * Follows an agent's request to publish a video until it is held for an answer, refused or carried
 * out. publish() sends the tool call, and the tests then read what it left in the store: the
 * approval record, the action event, the activity card and the videos collection. The user's
 * answer goes to a separate route and finds the held step by the event's id. All tests sign in as
 * ada, and the project, avatar and card are seeded under that user.
 */
#include "server_fixture.h"

#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/cloud/db/query_snapshot.h"
#include "services/requests/server_approvals.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

class VideoPublishTest : public ServerFixture {
protected:
    void seed(const QString &path, const Json &data) { runTask(cloud().db().doc(path).set(CloudMap::fromJson(data))); }
    // A document that does not exist comes back as JSON null, which a test can tell apart from an
    // empty one.
    Json read(const QString &path) {
        const auto snap = runTask(cloud().db().doc(path).get());
        if (!snap.exists()) return nullptr;
        return platform::cloud::toJson(snap.data(), platform::cloud::CloudJsonForm{.plain = true});
    }
    qsizetype countOf(const QString &collection) {
        return runTask(cloud().db().collection(collection).get()).docs().size();
    }
    // Expects status 200 whatever is decided: a step that is held or refused is an ordinary reply
    // whose body says so. The default activity is the card that seedProject() writes.
    Json publish(const Json &arguments, const QString &token, const char *activity = "lp_card") {
        const Json body{{"arguments", arguments}, {"conversation_id", "c1"}, {"activity_id", activity}};
        const auto reply = call("POST", "/api/agent/website-tools/publish/execute", QByteArray::fromStdString(body.dump()), token);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return parseJson(reply.body);
    }
    // The documents belong together by id: p1 names av1 as its avatar, and lp_card is the activity
    // publish() passes by default. The generated_video_url is what makes p1 ready to publish; p2
    // in the last test has none and is turned down.
    void seedProject() {
        seed("users/ada/scene_lists/p1", Json{{"title", "Sunrise"},
                                              {"generated_video_url", "https://cdn.example.com/p1.mp4"},
                                              {"thumbnail_url", "https://cdn.example.com/p1.jpg"},
                                              {"avatar_id", "av1"}});
        seed("users/ada/avatars/av1", Json{{"name", "Nova"}});
        seed("users/ada/loops/lp_card", Json{{"text", "Make the sunrise video"}, {"run", {{"status", "running"}}}});
    }
    Json args() const { return Json{{"action", "publish_video"}, {"project_id", "p1"}, {"caption", "Morning light"}}; }
};

// Asking first is the account's starting policy: the step is held, and the record the chat's
// card follows names the event whose answer settles it.
TEST_F(VideoPublishTest, AskHoldsTheStepWithARecordTheThreadCardFollows) {
    start();
    const QString token = idTokenFor("ada");
    seedProject();
    const Json reply = publish(args(), token);
    EXPECT_EQ(reply["success"], false);
    EXPECT_EQ(reply["awaiting_approval"], true);
    const std::string approvalId = reply["approval_id"];
    ASSERT_FALSE(approvalId.empty());
    EXPECT_EQ(reply["options"], Json::array({"Publish", "Not now"}));
    EXPECT_EQ(reply["needs_approval"]["approval_id"], approvalId);
    EXPECT_NE(fromStd(reply["error"]).indexOf("Not run yet. It waits for the user's OK: \"Publish \u201CSunrise\u201D?\" (Morning light)"), -1);

    const Json record = read(QStringLiteral("users/ada/agent_approvals/") + fromStd(approvalId));
    // Ends the test when there is no record, because indexing a constant JSON null by key throws
    // and would bury the real cause.
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["status"], "pending");
    EXPECT_EQ(record["conversationId"], "c1");
    EXPECT_EQ(record["tool"], "publish");
    EXPECT_EQ(record["question"], "Publish \u201CSunrise\u201D?");
    EXPECT_EQ(record["eventId"], reply["event_id"]);
    const Json event = read(QStringLiteral("users/ada/action_required_events/") + fromStd(reply["event_id"]));
    EXPECT_EQ(event["status"], "pending");
    EXPECT_EQ(event["widgetType"], "approval");
    EXPECT_EQ(event["widgetConfig"]["approval_kind"], "publish");
    // The event pairs each label with the value an answer sends back, "once" or "no", while the
    // tool's reply lists the labels alone.
    EXPECT_EQ(event["widgetConfig"]["options"],
              Json::parse(R"([{"label":"Publish","value":"once"},{"label":"Not now","value":"no"}])"));
    EXPECT_EQ(countOf("videos"), 0) << "nothing goes out before the answer";

    // The chat reads the held reply as a gate on that record, titled with the question.
    const Json gate = ServerApprovals::fromToolResult(reply, QDateTime::currentDateTime());
    EXPECT_EQ(gate["approvalId"], approvalId);
    EXPECT_EQ(gate["title"], "Publish \u201CSunrise\u201D?");
    EXPECT_EQ(gate["event_id"], reply["event_id"]);
    EXPECT_EQ(gate["options"], Json::array({"Publish", "Not now"}));

    // The thread's approvals are found by the query the chat makes.
    const auto ofThread = runTask(cloud().db().collection("users/ada/agent_approvals").where("conversationId", "==", "c1").get());
    EXPECT_EQ(ofThread.docs().size(), 1);
}

TEST_F(VideoPublishTest, TheAnswerPublishesOrClosesTheCard) {
    start();
    const QString token = idTokenFor("ada");
    seedProject();
    seed("users/ada/loops/lp_other", Json{{"text", "Another"}, {"run", {{"status", "running"}}}});
    // A failed ASSERT_EQ in here leaves only the lambda, so the test carries on and the checks
    // after the call fail as well.
    const auto answer = [&](const Json &held, const char *decision, const char *value) {
        const Json body{{"event_id", held["event_id"]}, {"decision", decision}, {"widget_response", {{"value", value}}}};
        ASSERT_EQ(call("POST", "/api/v1/notifications/action-required/respond", QByteArray::fromStdString(body.dump()), token).status, 200);
    };

    // The refusal has a card of its own, since an answer completes the card it belongs to; lp_card
    // is still running for the second ask. Both asks are for p1, so a no to one does not bar the
    // next.
    const Json refused = publish(args(), token, "lp_other");
    answer(refused, "reject", "no");
    EXPECT_EQ(read("users/ada/agent_approvals/" + fromStd(refused["approval_id"]))["status"], "denied");
    EXPECT_EQ(read("users/ada/loops/lp_other")["run"]["status"], "completed");
    EXPECT_EQ(countOf("videos"), 0);

    const Json held = publish(args(), token);
    answer(held, "approve", "once");
    const Json record = read("users/ada/agent_approvals/" + fromStd(held["approval_id"]));
    // The record ends as "used" and not "approved", because the yes has been spent on this one
    // publish. fromRecord() below turns that back into an approval for display.
    EXPECT_EQ(record["status"], "used");
    EXPECT_FALSE(fromStd(record["outcome"]["post_id"]).isEmpty());
    // The card following the record shows it answered with its yes.
    Json withId = record;
    // read() returns only the fields of the document, so the id from its path is added before the
    // record is handed over.
    withId["id"] = held["approval_id"];
    const Json settled = ServerApprovals::fromRecord(withId, QDateTime::currentDateTime());
    EXPECT_EQ(settled["status"], "approved");
    EXPECT_EQ(settled["selected_option"], "Publish");
    EXPECT_EQ(read("users/ada/loops/lp_card")["run"]["status"], "completed");
    EXPECT_EQ(countOf("videos"), 1);
}

TEST_F(VideoPublishTest, TheSettingDecidesAndAnUnfinishedProjectIsRefused) {
    start();
    const QString token = idTokenFor("ada");
    seedProject();
    // This policy turns publishing down outright instead of asking, so there is no approval
    // record, unlike in the first test, where no policy is stored.
    seed("users/ada/agent_settings/approvals", Json{{"policy", {{"mode", "careful"}, {"publish", "drafts only"}}}});
    Json reply = publish(args(), token);
    EXPECT_EQ(reply["success"], false);
    EXPECT_EQ(reply["refused"], true);
    EXPECT_EQ(countOf("users/ada/agent_approvals"), 0);

    // The production card's own authorisation wins over the account's policy.
    seed("users/ada/loops/lp_card", Json{{"run", {{"status", "running"}, {"authorization", {{"publish", "preauthorized"}}}}}});
    // The refusing policy is still in place; only the card has changed since the last call, so the
    // card alone turns the refusal into a publish.
    reply = publish(args(), token);
    EXPECT_EQ(reply["success"], true);
    EXPECT_EQ(reply["published"], true);
    EXPECT_EQ(countOf("videos"), 1);

    seed("users/ada/scene_lists/p2", Json{{"title", "Draft"}, {"thumbnail_url", "https://cdn.example.com/p2.jpg"}});
    // The card still carries its authorisation, so the next two refusals come from the project: p2
    // has no rendered video, and "../p1" is a path and not an id, answered as if no project had
    // been named.
    reply = publish(Json{{"action", "publish_video"}, {"project_id", "p2"}}, token);
    EXPECT_EQ(reply["error"], "This video project has no render yet: render it, then publish.");
    reply = publish(Json{{"action", "publish_video"}, {"project_id", "../p1"}}, token);
    EXPECT_EQ(reply["error"], "Say which video project to publish: project_id.");
    EXPECT_EQ(countOf("videos"), 1);
}
