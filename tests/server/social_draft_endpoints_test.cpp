/*
 * Sends social post drafts through the server's HTTP endpoints and reads the stored documents back
 * from the cloud database. A draft comes from the publish tool or is seeded; scheduling it or
 * asking for approval raises a pending event whose id is "post-review-" and the draft id. The
 * person's answer to that event moves the draft on to approved_scheduled, posted or rejected. The
 * same fixture covers the accounts kept on an avatar and the answers sent to the day endpoint. A
 * person's documents live under users/ and their uid, and the token from idTokenFor decides whose
 * they are.
 */
#include "server_fixture.h"

#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/query.h"
#include "platform/time/clock.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

class SocialDraftEndpointsTest : public ServerFixture {
protected:
    // Writes straight to the database, past the endpoints, so a test can begin from a state that
    // no request has made.
    void seed(const QString &path, CloudMap data) { runTask(cloud().db().doc(path).set(std::move(data))); }
    // A missing document reads as null, so is_null() on the result is the check that nothing was
    // stored.
    Json read(const QString &path) {
        const auto snap = runTask(cloud().db().doc(path).get());
        if (!snap.exists()) return nullptr;
        return platform::cloud::toJson(snap.data(), platform::cloud::CloudJsonForm{.plain = true});
    }
    platform::net::Response post(const QString &path, const Json &body, const QString &token) {
        return call("POST", path, QByteArray::fromStdString(body.dump()), token);
    }
    // Calls the publish tool in the conversation "c1", which the stored draft has to name. The
    // person is given by the token alone and not by the body.
    platform::net::Response draft(const Json &arguments, const QString &token) {
        return post("/api/agent/website-tools/publish/execute",
                    Json{{"arguments", arguments}, {"conversation_id", "c1"}}, token);
    }
};

TEST_F(SocialDraftEndpointsTest, TheDraftToolStoresADraftTheCardAndTheSchedulerRead) {
    start();
    const QString token = idTokenFor("ada");
    seed("users/ada/avatars/av1", CloudMap{{"name", "Nova"}});
    // The platforms are untidy on purpose: " X" is trimmed and put in lower case, and the later
    // "x" is then a duplicate, which leaves x and linkedin in the order first named.
    const auto made = draft(Json{{"action", "draft"},
                                 {"caption", "Hello world"},
                                 {"platforms", Json::array({" X", "linkedin", "x"})},
                                 {"avatar_id", "av1"},
                                 {"via", "browser"}},
                            token);
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    const Json reply = parseJson(made.body);
    EXPECT_EQ(reply["success"], true);
    const std::string id = reply["data"]["draft_id"];
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(id.rfind("draft-", 0), 0u);
    // The inner braces with two plain strings make a JSON array, while the outer list of name and
    // value pairs makes an object.
    EXPECT_EQ(reply["data"]["block"],
              (Json{{"type", "post_draft"}, {"draft_id", id}, {"platforms", {"x", "linkedin"}}, {"caption", "Hello world"}}));

    const Json stored = read(QStringLiteral("users/ada/social_post_drafts/") + QString::fromStdString(id));
    EXPECT_EQ(stored["draft_id"], id);
    EXPECT_EQ(stored["user_id"], "ada");
    EXPECT_EQ(stored["status"], "draft");
    EXPECT_EQ(stored["content"], "Hello world");
    // Nothing but a caption was sent; a draft with an image gets "image" instead.
    EXPECT_EQ(stored["content_type"], "text");
    // The request gave only the avatar's id; the name comes from the avatar's document.
    EXPECT_EQ(stored["avatar_name"], "Nova");
    // The argument "via" is kept under another name, publish_via.
    EXPECT_EQ(stored["publish_via"], "browser");
    EXPECT_EQ(stored["conversation_id"], "c1");
    // A plain draft raises no review.
    EXPECT_TRUE(read(QStringLiteral("users/ada/action_required_events/post-review-") + QString::fromStdString(id)).is_null());

    // Revising it keeps its id and its fields.
    const auto revised = draft(Json{{"action", "draft"}, {"caption", "Hello again"}, {"draft_id", id}}, token);
    ASSERT_EQ(revised.status, 200);
    const Json after = read(QStringLiteral("users/ada/social_post_drafts/") + QString::fromStdString(id));
    // Only the caption was sent this time, so the platforms and the creation time below have to
    // come from the stored draft.
    EXPECT_EQ(after["content"], "Hello again");
    EXPECT_EQ(after["platforms"], (Json{"x", "linkedin"}));
    EXPECT_EQ(after["created_at"], stored["created_at"]);

    // The agent named no avatar: the draft goes out as the person's own, never as nobody.
    const auto unnamed = draft(Json{{"action", "draft"}, {"caption", "No avatar named"}}, token);
    ASSERT_EQ(unnamed.status, 200) << unnamed.body.toStdString();
    const Json plain = read(QStringLiteral("users/ada/social_post_drafts/") +
                            QString::fromStdString(parseJson(unnamed.body)["data"]["draft_id"].get<std::string>()));
    // av1 is the only avatar ada has here, so it is the one the draft falls back to.
    EXPECT_EQ(plain["avatar_id"], "av1");
    EXPECT_EQ(plain["avatar_name"], "Nova");
}

TEST_F(SocialDraftEndpointsTest, ScheduleRaisesTheReviewAndTheAnswerSettlesTheDraft) {
    start();
    const QString token = idTokenFor("ada");
    const auto made = draft(Json{{"action", "schedule"},
                                 {"caption", "Launch day"},
                                 {"platforms", Json::array({"instagram"})},
                                 {"image_url", "https://example.com/a.png"},
                                 {"scheduledTime", "2031-10-28T20:00:00+05:30"}},
                            token);
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    const QString id = QString::fromStdString(parseJson(made.body)["data"]["draft_id"]);
    const Json stored = read("users/ada/social_post_drafts/" + id);
    EXPECT_EQ(stored["status"], "pending_approval");
    // 20:00 at an offset of +05:30 is 14:30 in UTC; the stored form carries milliseconds and a Z.
    EXPECT_EQ(stored["publish_at_utc"], "2031-10-28T14:30:00.000Z");
    EXPECT_EQ(stored["content_type"], "image");
    // The single image_url of the request is kept as a list with one entry.
    EXPECT_EQ(stored["image_urls"], (Json{"https://example.com/a.png"}));

    // The event's id follows from the draft's id, so the same draft always leads to the same
    // event.
    const QString eventId = "post-review-" + id;
    const Json event = read("users/ada/action_required_events/" + eventId);
    EXPECT_EQ(event["status"], "pending");
    EXPECT_EQ(event["reviewId"], id.toStdString());
    EXPECT_EQ(event["widgetType"], "approval");
    EXPECT_EQ(event["selectedPlatforms"], (Json{"instagram"}));
    EXPECT_EQ(event["widgetConfig"]["media_url"], "https://example.com/a.png");

    // The person hears of it, and the Notifications page keeps it; a tap opens this review.
    const auto told = runTask(cloud().db().collection("users/ada/notification_history").get());
    // Has to be an ASSERT: front() on an empty list is undefined.
    ASSERT_EQ(told.docs().size(), 1u);
    const Json note = platform::cloud::toJson(told.docs().front().data(), platform::cloud::CloudJsonForm{.plain = true});
    EXPECT_EQ(note["title"], "A post waits for your approval");
    // The body is the caption between curly quotation marks.
    EXPECT_EQ(note["body"], "\u201CLaunch day\u201D");
    EXPECT_EQ(note["additional_data"]["eventId"], eventId.toStdString());
    EXPECT_EQ(note["additional_data"]["reviewId"], id.toStdString());
    // Revising the waiting draft changes its card without a second alert.
    ASSERT_EQ(draft(Json{{"action", "schedule"}, {"caption", "Launch day, v2"}, {"draft_id", id.toStdString()},
                         {"scheduledTime", "2031-10-28T20:00:00+05:30"}}, token).status, 200);
    // Still one entry after the second schedule call, so only the first one told the person.
    EXPECT_EQ(runTask(cloud().db().collection("users/ada/notification_history").get()).docs().size(), 1u);

    // The platforms and the text differ from the draft's own, so the checks below can tell that
    // the answer's values win.
    const Json answer{{"event_id", eventId.toStdString()},
                      {"decision", "schedule"},
                      {"review_id", id.toStdString()},
                      {"selected_platforms", {"instagram", "x"}},
                      {"description", "Launch day!"}};
    ASSERT_EQ(post("/api/v1/notifications/action-required/respond", answer, token).status, 200);
    const Json settled = read("users/ada/social_post_drafts/" + id);
    EXPECT_EQ(settled["status"], "approved_scheduled");
    // No time picked in the sheet: the draft keeps its own.
    EXPECT_EQ(settled["publish_at_utc"], "2031-10-28T14:30:00.000Z");
    // The person's choice replaces the stored list, which held only instagram.
    EXPECT_EQ(settled["platforms"], (Json{"instagram", "x"}));
    EXPECT_EQ(settled["content"], "Launch day!");
}

TEST_F(SocialDraftEndpointsTest, RequestApprovalRaisesTheReviewOfAStoredDraft) {
    start();
    const QString token = idTokenFor("ada");
    // Seeded directly, so no tool call has raised an event for this draft and the request below
    // has to do it.
    seed("users/ada/social_post_drafts/draft-1",
         CloudMap{{"status", "draft"}, {"content", "Hi"}, {"platforms", platform::cloud::CloudArray{"x"}}});
    const auto asked = post("/api/studio/social-draft/request-approval", Json{{"draft_id", "draft-1"}}, token);
    ASSERT_EQ(asked.status, 200);
    EXPECT_EQ(read("users/ada/social_post_drafts/draft-1")["status"], "pending_approval");
    const Json event = read("users/ada/action_required_events/post-review-draft-1");
    // The event shows the draft's content as its body.
    EXPECT_EQ(event["body"], "Hi");
    EXPECT_EQ(event["status"], "pending");

    // A rejection settles the draft too.
    ASSERT_EQ(post("/api/v1/notifications/action-required/respond",
                   Json{{"event_id", "post-review-draft-1"}, {"decision", "reject"}}, token)
                  .status,
              200);
    EXPECT_EQ(read("users/ada/social_post_drafts/draft-1")["status"], "rejected");

    struct Case {
        Json body;
        int status;
    };
    // An empty id and one with a slash, which separates the parts of a document path, are refused
    // as malformed with 400. "draft-9" is well formed but not stored, hence 404.
    const Case refusals[] = {{Json{{"draft_id", ""}}, 400}, {Json{{"draft_id", "a/b"}}, 400}, {Json{{"draft_id", "draft-9"}}, 404}};
    for (const Case &c : refusals) {
        const auto response = post("/api/studio/social-draft/request-approval", c.body, token);
        EXPECT_EQ(response.status, c.status) << c.body.dump();
        // A refusal here explains itself under "message"; the draft tool uses "detail".
        EXPECT_FALSE(parseJson(response.body)["message"].get<std::string>().empty());
    }
    // Another person's draft is not found under this person.
    EXPECT_EQ(post("/api/studio/social-draft/request-approval", Json{{"draft_id", "draft-1"}}, idTokenFor("bob")).status, 404);
}

// "Post now" in the approval sheet: the post is on the feed when the answer returns, not at the
// scheduler's next pass; an approval for a later time still waits for it.
TEST_F(SocialDraftEndpointsTest, APostApprovedForNowIsOnTheFeedWhenTheAnswerReturns) {
    platform::ScopedManualClock clock;
    start();
    const QString token = idTokenFor("ada");
    // Seeds a draft, asks for its approval and approves it. The fields of extra are merged into
    // the answer, so a scheduled time is all that sets the two runs apart. An ASSERT that fails in
    // here leaves only the lambda, and the test goes on.
    const auto approve = [&](const char *id, const Json &extra) {
        seed(QStringLiteral("users/ada/social_post_drafts/%1").arg(id),
             CloudMap::fromJson({{"status", "draft"}, {"content", "Fresh bread"}, {"platforms", {"quarnhold"}}}));
        ASSERT_EQ(post("/api/studio/social-draft/request-approval", Json{{"draft_id", id}}, token).status, 200);
        Json answer{{"event_id", std::string("post-review-") + id}, {"decision", "approve"}, {"review_id", id},
                    {"selected_platforms", {"quarnhold"}}};
        answer.update(extra);
        ASSERT_EQ(post("/api/v1/notifications/action-required/respond", answer, token).status, 200);
    };
    // With no scheduled_time in the answer, the approval means now.
    approve("draft-now", Json::object());
    const Json now = read("users/ada/social_post_drafts/draft-now");
    EXPECT_EQ(now["status"], "posted");
    // A draft that was not posted gives an empty id here instead of an exception, and the next
    // line then stops the test before it looks for a feed post without an id.
    const std::string postId = now.value("feed_post_id", "");
    ASSERT_FALSE(postId.empty());
    const Json onFeed = read(QStringLiteral("quarn_feed_posts/") + QString::fromStdString(postId));
    EXPECT_EQ(onFeed["content"], "Fresh bread");
    EXPECT_EQ(onFeed["userId"], "ada");

    approve("draft-later", Json{{"scheduled_time", "2099-01-01T09:00:00Z"}});
    const Json later = read("users/ada/social_post_drafts/draft-later");
    EXPECT_EQ(later["status"], "approved_scheduled");
    // The id of a feed post is written only on posting, so its absence shows that the later draft
    // has not gone out.
    EXPECT_FALSE(later.contains("feed_post_id"));
}

TEST_F(SocialDraftEndpointsTest, DraftToolRefusesWhatItCannotStore) {
    start();
    const QString token = idTokenFor("ada");
    struct Case {
        Json arguments;
        int status;
    };
    // The 400 rows hold input that cannot be used: a blank caption, an id with path parts, a time
    // that is no timestamp. 404 is for a well-formed id with no draft behind it, and 501 for
    // publish, which this tool does not carry out.
    const Case cases[] = {
        {Json{{"action", "draft"}, {"caption", "  "}}, 400},
        {Json{{"action", "draft"}, {"caption", "x"}, {"draft_id", "../other"}}, 400},
        {Json{{"action", "draft"}, {"caption", "x"}, {"draft_id", "draft-none"}}, 404},
        {Json{{"action", "schedule"}, {"caption", "x"}, {"scheduledTime", "next tuesday"}}, 400},
        {Json{{"action", "publish"}, {"caption", "x"}}, 501},
    };
    for (const Case &c : cases) {
        const auto response = draft(c.arguments, token);
        EXPECT_EQ(response.status, c.status) << c.arguments.dump();
        EXPECT_FALSE(parseJson(response.body)["detail"].get<std::string>().empty()) << c.arguments.dump();
    }
    // A draft that is already posted exists but can no longer be revised, so the answer is 409 and
    // not 404.
    seed("users/ada/social_post_drafts/draft-out", CloudMap{{"status", "posted"}});
    EXPECT_EQ(draft(Json{{"action", "draft"}, {"caption", "x"}, {"draft_id", "draft-out"}}, token).status, 409);
}

TEST_F(SocialDraftEndpointsTest, AvatarAccountsKeepOneEntryPerPlatform) {
    start();
    const QString token = idTokenFor("ada");
    seed("users/ada/avatars/av1", CloudMap{{"name", "Nova"}, {"socialHandles", CloudMap{{"x", CloudMap{{"account", "@nova"}}}}}});
    // Names reddit only, with spaces around the account and an empty name, to show three things at
    // once: the entry for x stays, values are trimmed, and empty ones are dropped.
    const auto saved = post("/api/studio/avatar-accounts",
                            Json{{"avatar_id", "av1"},
                                 {"accounts", Json{{"reddit", Json{{"account", " u/nova "}, {"subreddit", "pics"}, {"name", ""}}}}}},
                            token);
    ASSERT_EQ(saved.status, 200);
    const Json expected{{"x", {{"account", "@nova"}}}, {"reddit", {{"account", "u/nova"}, {"subreddit", "pics"}}}};
    EXPECT_EQ(parseJson(saved.body)["accounts"], expected);
    // The stored document has to agree with the reply, and the avatar's name beside it stays
    // untouched.
    EXPECT_EQ(read("users/ada/avatars/av1")["socialHandles"], expected);
    EXPECT_EQ(read("users/ada/avatars/av1")["name"], "Nova");

    // Facebook keeps the pasted Business Suite address as "url".
    const auto facebook = post("/api/studio/avatar-accounts",
                           Json{{"avatar_id", "av1"}, {"accounts", {{"facebook", {{"url", "https://business.facebook.com/x"}}}}}},
                           token);
    EXPECT_EQ(parseJson(facebook.body)["accounts"]["facebook"], (Json{{"url", "https://business.facebook.com/x"}}));

    EXPECT_EQ(post("/api/studio/avatar-accounts", Json{{"avatar_id", "none"}, {"accounts", {{"x", {{"account", "a"}}}}}}, token).status,
              404);
    // An empty set of accounts is refused; it does not clear the stored ones.
    EXPECT_EQ(post("/api/studio/avatar-accounts", Json{{"avatar_id", "av1"}, {"accounts", Json::object()}}, token).status, 400);
    // The account has to be a string, so a number is a bad request.
    EXPECT_EQ(post("/api/studio/avatar-accounts", Json{{"avatar_id", "av1"}, {"accounts", {{"x", {{"account", 5}}}}}}, token).status,
              400);
}

TEST_F(SocialDraftEndpointsTest, DayActKeepsTheAnswer) {
    start();
    const QString token = idTokenFor("ada");
    // The action comes in the query and the rest in the body; the next call sends all three in the
    // query.
    const auto done = post("/api/v1/day/act?a=snooze", Json{{"moment", "task:1"}, {"ref", "t1"}}, token);
    ASSERT_EQ(done.status, 200);
    // The encoded %26 has to stay part of the moment: decoded too early, it would cut "plan &
    // more" off at the ampersand.
    const auto notUseful = post("/api/v1/day/act?m=plan%20%26%20more&ref=r%202&a=not_useful", Json::object(), token);
    ASSERT_EQ(notUseful.status, 200);
    const auto kept = runTask(cloud().db().collection("users/ada/day_actions").get());
    QStringList seen;
    for (const auto &doc : kept.docs())
        seen << doc.data().value("moment").toString() + "|" + doc.data().value("ref").toString() + "|" +
                    doc.data().value("action").toString();
    // The query asks for no order, so the entries are sorted before they are compared.
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"plan & more|r 2|not_useful", "task:1|t1|snooze"}));
    // A moment without an action is refused.
    const auto refused = post("/api/v1/day/act", Json{{"moment", "m"}}, token);
    EXPECT_EQ(refused.status, 400);
    EXPECT_FALSE(parseJson(refused.body)["detail"].get<std::string>().empty());
}
