/*
 * Checks the two halves of the video review service: sending approve, reject and status requests,
 * and finding the scene list that belongs to a review or draft. Requests go to a fake server,
 * whose recorded bodies and scripted answers are compared with what the service returns. Lookups
 * read cloud documents that each test writes beforehand through the admin side. All of it depends
 * on the signed-in user, whose id appears in the request bodies and in the document paths.
 */
#include <gtest/gtest.h>

#include "fake_reply.h"
#include "services/video_review_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using platform::cloud::CloudMap;
using qh::test::runTask;

namespace {

const QString kAction = QStringLiteral("/api/v1/notifications/reviews/action");

// The service calls are static and asynchronous; the helpers run each to its end, so a test reads
// as a plain sequence of writes and lookups.
class VideoReviewServiceTest : public test::SignedInCloudTest {
protected:
    // Runs before each test. The id given here is the "ada" in the users/ada/... paths and in the
    // user_id of the requests, so the three must stay alike.
    void SetUp() override { signIn("ada"); }
    void put(const QString &path, const Json &data) { admin.set(path, CloudMap::fromJson(data)); }
    // Leaving out the run means that only the review id can lead to a scene list.
    std::optional<QString> forReview(const QString &id, std::optional<QString> run = std::nullopt) {
        return runTask(VideoReviewService::resolveSceneListIdForReview(id, run));
    }
    std::optional<QString> forEditor(std::optional<QString> run, const QString &draft) {
        return runTask(VideoReviewService::resolveSceneListIdForDraftEditor(run, draft));
    }
};

} // namespace

TEST_F(VideoReviewServiceTest, ApproveSendsOnlyTheGivenValues) {
    server.on("POST", kAction).replyJson(200, Json::object());
    VideoReviewService::ApproveArgs a;
    a.selectedPlatforms = QStringList{"tiktok", "youtube"};
    // Outer blanks go first and then the "r/" prefix, so " r/pics " is sent as "pics".
    a.subreddit = QStringLiteral(" r/pics ");
    a.facebookPageId = QStringLiteral(" 42 ");
    // Blank description and blank title are treated differently: the description is sent as an
    // empty text under all four of its keys, while the title is left out of the body.
    a.description = QStringLiteral("   ");
    a.title = QStringLiteral("  ");
    EXPECT_EQ(runTask(VideoReviewService::approveVideo("rev1", a)), (ReviewActionResult{true, "Action completed"}));
    const auto sent = server.requestsTo("POST", kAction);
    ASSERT_EQ(sent.size(), 1);
    // Compares the serialized text, so the order of the keys counts as well as their values. One
    // setting may appear under several keys: the platform list under three, the page id under two.
    EXPECT_EQ(sent[0].json().dump(),
              R"({"user_id":"ada","review_id":"rev1","action":"approve","selected_platforms":["tiktok","youtube"],)"
              R"("selectedPlatforms":["tiktok","youtube"],"platforms":["tiktok","youtube"],"subreddit":"pics",)"
              R"("facebook_page_id":"42","facebookPageId":"42","description":"","caption":"","custom_description":"",)"
              R"("customDescription":""})");
    EXPECT_TRUE(sent[0].header("Authorization").startsWith("Bearer "));

    // A rejection carries no options at all, just the user, the review and the action.
    runTask(VideoReviewService::rejectVideo("rev1"));
    EXPECT_EQ(server.requestsTo("POST", kAction).last().json().dump(), R"({"user_id":"ada","review_id":"rev1","action":"reject"})");
}

TEST_F(VideoReviewServiceTest, SubredditPrefixRule) {
    // The prefix is matched by case, so "R/pics" stays whole. Trimming comes before the prefix is
    // cut and is not repeated, so "r/ pics" keeps its inner blank. "r/" leaves an empty text that
    // is still sent, whereas a blank input drops the key.
    const std::pair<QString, std::optional<std::string>> cases[] = {
        {"R/pics", "R/pics"}, {"r/", ""}, {"r/ pics", " pics"}, {"   ", std::nullopt}};
    for (const auto &[given, sent] : cases) {
        VideoReviewService::ApproveArgs a;
        a.subreddit = given;
        // A list that is given but empty counts as no list, so the platform keys are absent.
        a.selectedPlatforms = QStringList{};
        const Json body = VideoReviewService::actionBody("u", "r", "approve", a);
        EXPECT_FALSE(body.contains("platforms"));
        // The default stands in for a missing key, so that case fails as a readable mismatch.
        if (sent) EXPECT_EQ(body.value("subreddit", "<none>"), *sent) << given.toStdString();
        else EXPECT_FALSE(body.contains("subreddit")) << given.toStdString();
    }
}

TEST_F(VideoReviewServiceTest, ActionOutcomes) {
    struct Case {
        int status;
        QByteArray body;
        ReviewActionResult expected;
    };
    // A message from the server is used when there is one, for success and refusal alike. A 402
    // for missing credits has a text of its own as fallback, and other JSON errors get the general
    // one. A body that is not JSON, or a "success" that is not a boolean, is reported like a lost
    // connection, even with status 200.
    const Case cases[] = {
        {200, R"({"success":false,"message":"Not now"})", {false, "Not now"}},
        {200, R"({"success":true,"message":"Posted","creditsUsed":3})", {true, "Posted"}},
        {402, R"({"error":"insufficient_credits","creditsNeeded":5})", {false, "Insufficient credits"}},
        {402, R"({"error":"insufficient_credits","message":"Top up first"})", {false, "Top up first"}},
        {500, R"({"detail":"boom"})", {false, "Something went wrong"}},
        {502, "<html>Bad gateway</html>", {false, "Network error. Please try again."}},
        {200, R"({"success":"yes"})", {false, "Network error. Please try again."}},
    };
    for (const Case &c : cases) {
        server.on("POST", kAction).reply(c.status, c.body);
        EXPECT_EQ(runTask(VideoReviewService::approveVideo("rev1")), c.expected) << c.body.toStdString();
    }
    server.on("POST", kAction).reply(test::FakeReply::dropConnection());
    EXPECT_EQ(runTask(VideoReviewService::approveVideo("rev1")), (ReviewActionResult{false, "Network error. Please try again."}));

    signOut();
    // Signed out, the call must fail before anything is sent, so the count has to stay where it
    // was.
    const auto before = server.requestsTo("POST", kAction).size();
    EXPECT_EQ(runTask(VideoReviewService::approveVideo("rev1")), (ReviewActionResult{false, "Please log in to continue"}));
    EXPECT_EQ(server.requestsTo("POST", kAction).size(), before);
}

TEST_F(VideoReviewServiceTest, StatusCheck) {
    const QString path = QStringLiteral("/api/v1/notifications/reviews/a%20b/check-status");
    server.on("POST", "/api/v1/notifications/reviews/{id}/check-status").replyJson(200, Json{{"status", "approved"}});
    // The blank in the id has to be encoded for the address to match the route with its single
    // {id} segment.
    EXPECT_EQ(runTask(VideoReviewService::checkReviewStatus("a b")), (ReviewStatusResult{"approved", false, std::nullopt}));
    // Status 200 alone is not enough: an array where an object is expected also ends as "error".
    server.on("POST", "/api/v1/notifications/reviews/{id}/check-status").reply(200, "[]");
    EXPECT_EQ(runTask(VideoReviewService::checkReviewStatus("x")).status, "error");
    server.on("POST", "/api/v1/notifications/reviews/{id}/check-status").reply(500, "{}");
    EXPECT_EQ(runTask(VideoReviewService::checkReviewStatus("x")), (ReviewStatusResult{"error", false, "Failed to check status"}));
    // Calls the parser directly: a field of the wrong type throws there instead of being skipped.
    EXPECT_THROW(VideoReviewService::statusResultOf(Json{{"postUrls", "nope"}}), std::runtime_error);
}

TEST_F(VideoReviewServiceTest, ReviewLookupTakesSourcesInOrder) {
    // The stored id has blanks around it, and the lookup returns it trimmed.
    put("users/ada/reviews/r1", Json{{"scene_list_id", " s-review "}});
    put("generation_processes/run1", Json{{"scene_list_id", "s-process"}});
    // Both sources hold an id here, and the review's own document wins over the run. r2 has no
    // such document, so the same run decides the next line.
    EXPECT_EQ(forReview("r1", QString("run1")), QString("s-review"));
    EXPECT_EQ(forReview("r2", QString("run1")), QString("s-process"));

    // This draft is found by its reviewId field, not by its document name, and the first entry of
    // the stored list is taken.
    put("users/ada/social_post_drafts/d1", Json{{"reviewId", "r3"}, {"stored_scene_list_ids", Json::array({"s-stored", "s2"})}});
    EXPECT_EQ(forReview("r3"), QString("s-stored"));
    // No process document exists for run9, so the search goes on to a draft with that
    // execution_id. Here the id is spelled sceneListId, which is accepted too.
    put("users/ada/social_post_drafts/d2", Json{{"execution_id", "run9"}, {"sceneListId", "s-run"}});
    EXPECT_EQ(forReview("r4", QString("run9")), QString("s-run"));
    EXPECT_EQ(forReview("r5"), std::nullopt);

    // A denied first source ends the lookup, although the draft holds an id.
    put("users/ada/social_post_drafts/r6", Json{{"scene_list_id", "s-draft"}});
    EXPECT_EQ(forReview("r6"), QString("s-draft"));
    // An absent review document lets the search continue, as the line before shows for r6; a read
    // that is refused stops it.
    admin.denyPath("users/ada/reviews");
    EXPECT_EQ(forReview("r6"), std::nullopt);
    // Access is restored first, so the empty answer for r1, which did resolve earlier, is due to
    // signing out alone.
    admin.allowPath("users/ada/reviews");
    signOut();
    EXPECT_EQ(forReview("r1"), std::nullopt);
}

TEST_F(VideoReviewServiceTest, DraftEditorLookupVerifiesTheSceneList) {
    // The draft names an id, but no scene list document of that name exists yet, so the lookup
    // gives nothing.
    put("users/ada/social_post_drafts/d1", Json{{"scene_list_id", "gone"}});
    EXPECT_EQ(forEditor(std::nullopt, "d1"), std::nullopt);
    // With a run given, a scene list carrying that execution_id takes the place of the draft's
    // dead id.
    put("users/ada/scene_lists/other", Json{{"execution_id", "run1"}});
    EXPECT_EQ(forEditor(QString("run1"), "d1"), QString("other"));
    // Once the document exists, the unchanged draft d1 resolves to it without any run.
    put("users/ada/scene_lists/gone", Json{{"title", "Back"}});
    EXPECT_EQ(forEditor(std::nullopt, "d1"), QString("gone"));

    // The longest path: the draft has no scene list id, its own executionId leads to the process
    // document, and the trimmed "fromrun" is then confirmed by a scene list. An empty document is
    // enough for that.
    put("users/ada/social_post_drafts/d2", Json{{"executionId", "run2"}});
    put("generation_processes/run2", Json{{"scene_list_id", " fromrun "}});
    put("users/ada/scene_lists/fromrun", Json::object());
    EXPECT_EQ(forEditor(std::nullopt, "d2"), QString("fromrun"));
    // An id with path parts in it finds nothing, although plain "d2" has just resolved.
    EXPECT_EQ(forEditor(std::nullopt, "../d2"), std::nullopt);
}

TEST_F(VideoReviewServiceTest, MultipartListNeedsTwoPartsStartingWithTheSceneList) {
    // Rewrites the same draft on each call, so every expectation stands on its own list.
    const auto stored = [&](const QString &sceneList, const Json &ids) {
        put("users/ada/social_post_drafts/d", Json{{"stored_scene_list_ids", ids}});
        return runTask(VideoReviewService::storedSceneListIdsForDraftMultipartRoute(sceneList, "d"));
    };
    EXPECT_EQ(stored("sl1", Json::array({"sl1"})), std::nullopt);
    // Blank entries are dropped before counting, which leaves two parts with the given scene list
    // in front. The same ids in the other order, as in the next line, do not qualify.
    EXPECT_EQ(stored("sl1", Json::array({"sl1", " ", "sl2"})), (QStringList{"sl1", "sl2"}));
    EXPECT_EQ(stored("sl1", Json::array({"sl2", "sl1"})), std::nullopt);
    EXPECT_EQ(stored("sl1", Json::array({"sl1", 5})), std::nullopt);
    EXPECT_EQ(stored(" ", Json::array({"sl1", "sl2"})), std::nullopt);
}
