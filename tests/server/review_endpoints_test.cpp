/*
 * Checks the action a person takes on a video waiting for review: the first decision settles it,
 * and a later one is refused. Each test seeds the document directly in the cloud database, posts
 * the action with a token and then reads either the document or the answer. The item may lie in
 * social_post_drafts or in reviews, as the tests find one of each by its review_id alone.
 */
#include "server_fixture.h"

#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_reference.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

class ReviewEndpointsTest : public ServerFixture {
protected:
    // Waits until the write is finished, so the request that follows finds the document.
    void seed(const QString &path, CloudMap data) { runTask(cloud().db().doc(path).set(std::move(data))); }
    CloudMap read(const QString &path) { return runTask(cloud().db().doc(path).get()).data(); }
    platform::net::Response act(const Json &body, const QString &token) {
        return call("POST", "/api/v1/notifications/reviews/action", QByteArray::fromStdString(body.dump()), token);
    }
};

TEST_F(ReviewEndpointsTest, ApprovingSettlesTheDraftOnce) {
    start();
    const QString token = idTokenFor("ada");
    seed("users/ada/social_post_drafts/d1", CloudMap{{"status", "pending_approval"}});
    const auto first = act(Json{{"user_id", "ada"}, {"review_id", "d1"}, {"action", "approve"},
                                {"selected_platforms", Json::array({"quarnhold"})}, {"title", "T"}},
                           token);
    ASSERT_EQ(first.status, 200);
    // The whole object is compared, so an added or missing field fails too.
    EXPECT_EQ(parseJson(first.body),
              (Json{{"success", true}, {"action", "approve"}, {"message", "Video approved."}, {"creditsUsed", 0}}));
    EXPECT_EQ(read("users/ada/social_post_drafts/d1").value("status").toString(), "approved");
    EXPECT_EQ(read("users/ada/social_post_drafts/d1").value("title").toString(), "T");

    // The opposite action is sent on purpose: a settled draft answers 409 whichever way the second
    // decision goes.
    const auto again = act(Json{{"review_id", "d1"}, {"action", "reject"}}, token);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(parseJson(again.body)["message"], "This video was already reviewed.");
}

TEST_F(ReviewEndpointsTest, RefusalsCarryAMessage) {
    start();
    const QString token = idTokenFor("ada");
    seed("users/ada/reviews/r1", CloudMap{{"status", "pending"}});
    // Without a user_id the person is taken from the token. The second platform changes only the
    // message; the approval itself still goes through.
    const auto elsewhere = act(Json{{"review_id", "r1"}, {"action", "approve"}, {"platforms", Json::array({"quarnhold", "tiktok"})}}, token);
    ASSERT_EQ(elsewhere.status, 200);
    EXPECT_EQ(parseJson(elsewhere.body)["message"],
              "Video approved. Posting to other platforms is not available on this server yet.");
    EXPECT_EQ(act(Json{{"review_id", "nope"}, {"action", "approve"}}, token).status, 404);
    EXPECT_EQ(act(Json{{"review_id", "a/b"}, {"action", "approve"}}, token).status, 400);
    // r1 is already approved here, yet a wrong action gives 400 and another person's name 403, not
    // the 409 of a settled review: those checks come first.
    EXPECT_EQ(act(Json{{"review_id", "r1"}, {"action", "publish"}}, token).status, 400);
    EXPECT_EQ(act(Json{{"user_id", "bob"}, {"review_id", "r1"}, {"action", "reject"}}, token).status, 403);
    EXPECT_EQ(act(Json{{"review_id", "r1"}, {"action", "reject"}}, QString()).status, 401);

    // Still "approved", so none of the refused calls above changed it.
    const auto status = call("POST", "/api/v1/notifications/reviews/r1/check-status", "{}", token);
    ASSERT_EQ(status.status, 200);
    EXPECT_EQ(parseJson(status.body)["status"], "approved");
}
