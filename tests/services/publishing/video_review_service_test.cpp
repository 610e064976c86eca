/*
 * Checks how the review service sends approve and reject actions, finds a scene list for a review
 * or draft, and turns stored documents into sorted review lists. HTTP answers are scripted on
 * server, stored documents are written through admin, and the service's static calls run against
 * both. runTask waits for a coroutine to end, while the watch tests collect delivered lists and
 * call settle() before they compare. Sign-in state is shared by the whole fixture, so a test that
 * signs out does so after the steps that need a user, or at its very start.
 */
#include <gtest/gtest.h>

#include "fake_reply.h"
#include "services/publishing/video_review_service.h"
#include "signed_in_cloud.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/time/timestamp.h"

using namespace qh;
using platform::cloud::CloudMap;
using qh::test::runTask;

namespace {

// Approve and reject post to this same route, so request counts on it cover both actions.
const QString kAction = QStringLiteral("/api/v1/notifications/reviews/action");

class VideoReviewServiceTest : public test::SignedInCloudTest {
protected:
    // Documents under users/ada therefore belong to the signed-in person, and those under another
    // user id do not.
    void SetUp() override { signIn("ada"); }
    void put(const QString &path, const Json &data) { admin.set(path, CloudMap::fromJson(data)); }
    // Leaving out the run id tests the lookup with the review id alone.
    std::optional<QString> forReview(const QString &id, std::optional<QString> run = std::nullopt) {
        return runTask(VideoReviewService::resolveSceneListIdForReview(id, run));
    }
    // The argument order is the reverse of forReview: the optional run comes first, then the draft
    // id.
    std::optional<QString> forEditor(std::optional<QString> run, const QString &draft) {
        return runTask(VideoReviewService::resolveSceneListIdForDraftEditor(run, draft));
    }
};

} // namespace

// Blank fields are not treated alike: a blank description is sent as an empty string, while a
// blank title leaves no key at all.
TEST_F(VideoReviewServiceTest, ApproveSendsOnlyTheGivenValues) {
    server.on("POST", kAction).replyJson(200, Json::object());
    VideoReviewService::ApproveArgs a;
    a.selectedPlatforms = QStringList{"tiktok", "youtube"};
    // The outer spaces go first and the prefix after them, which gives "pics".
    a.subreddit = QStringLiteral(" r/pics ");
    a.facebookPageId = QStringLiteral(" 42 ");
    a.description = QStringLiteral("   ");
    a.title = QStringLiteral("  ");
    EXPECT_EQ(runTask(VideoReviewService::approveVideo("rev1", a)), (ReviewActionResult{true, "Action completed"}));
    const auto sent = server.requestsTo("POST", kAction);
    ASSERT_EQ(sent.size(), 1);
    // Comparing the dumped text pins the key order and the repeated spellings too: the platforms
    // go out under three keys, the page id under two and the description under four.
    EXPECT_EQ(sent[0].json().dump(),
              R"({"user_id":"ada","review_id":"rev1","action":"approve","selected_platforms":["tiktok","youtube"],)"
              R"("selectedPlatforms":["tiktok","youtube"],"platforms":["tiktok","youtube"],"subreddit":"pics",)"
              R"("facebook_page_id":"42","facebookPageId":"42","description":"","caption":"","custom_description":"",)"
              R"("customDescription":""})");
    EXPECT_TRUE(sent[0].header("Authorization").startsWith("Bearer "));

    // A reject carries just the user, the review and the action, without the optional fields of an
    // approval.
    runTask(VideoReviewService::rejectVideo("rev1"));
    EXPECT_EQ(server.requestsTo("POST", kAction).last().json().dump(), R"({"user_id":"ada","review_id":"rev1","action":"reject"})");
}

// Prefix removal is case-sensitive and happens after trimming, with no second trim. So "R/pics"
// stays whole, "r/ pics" keeps its inner space as " pics", and "r/" is sent as an empty string. A
// value that is blank from the start adds no key.
TEST_F(VideoReviewServiceTest, SubredditPrefixRule) {
    const std::pair<QString, std::optional<std::string>> cases[] = {
        {"R/pics", "R/pics"}, {"r/", ""}, {"r/ pics", " pics"}, {"   ", std::nullopt}};
    for (const auto &[given, sent] : cases) {
        VideoReviewService::ApproveArgs a;
        a.subreddit = given;
        // A list that is set but empty must add no platform keys, just like a list that is not
        // set.
        a.selectedPlatforms = QStringList{};
        const Json body = VideoReviewService::actionBody("u", "r", "approve", a);
        EXPECT_FALSE(body.contains("platforms"));
        if (sent) EXPECT_EQ(body.value("subreddit", "<none>"), *sent) << given.toStdString();
        else EXPECT_FALSE(body.contains("subreddit")) << given.toStdString();
    }
}

// The outcome comes from the body as well as the status: a 200 with success false is a failure
// that shows the server's message. A 402 uses its message if there is one and a fixed text
// otherwise. The detail of a 500 is not shown. HTML, or a success flag that is not a boolean,
// reads as a network error.
TEST_F(VideoReviewServiceTest, ActionOutcomes) {
    struct Case {
        int status;
        QByteArray body;
        ReviewActionResult expected;
    };
    const Case cases[] = {
        {200, R"({"success":false,"message":"Not now"})", {false, "Not now"}},
        {200, R"({"success":true,"message":"Posted","creditsUsed":3})", {true, "Posted"}},
        {402, R"({"error":"insufficient_credits","creditsNeeded":5})", {false, "Insufficient credits"}},
        {402, R"({"error":"insufficient_credits","message":"Top up first"})", {false, "Top up first"}},
        {500, R"({"detail":"boom"})", {false, "Something went wrong"}},
        {502, "<html>Bad gateway</html>", {false, "Network error. Please try again."}},
        {200, R"({"success":"yes"})", {false, "Network error. Please try again."}},
    };
    // Setting the route again replaces its answer, so the cases can share one server.
    for (const Case &c : cases) {
        server.on("POST", kAction).reply(c.status, c.body);
        EXPECT_EQ(runTask(VideoReviewService::approveVideo("rev1")), c.expected) << c.body.toStdString();
    }
    // A connection lost before any answer gives the same text as an answer that cannot be read.
    server.on("POST", kAction).reply(test::FakeReply::dropConnection());
    EXPECT_EQ(runTask(VideoReviewService::approveVideo("rev1")), (ReviewActionResult{false, "Network error. Please try again."}));

    signOut();
    // The cases above already left requests on this route, so the signed-out call is checked
    // against this count and not against zero.
    const auto before = server.requestsTo("POST", kAction).size();
    EXPECT_EQ(runTask(VideoReviewService::approveVideo("rev1")), (ReviewActionResult{false, "Please log in to continue"}));
    EXPECT_EQ(server.requestsTo("POST", kAction).size(), before);
}

namespace {
// Writes the result through a pointer, so the test can look at it while the call is still open;
// runTask would block until the end. The pointed-to optional has to outlive the coroutine.
QCoro::Task<> vrApprove(std::optional<ReviewActionResult> *out) { *out = co_await VideoReviewService::approveVideo(QStringLiteral("rev1")); }
} // namespace

// A server that never answers does not keep the review's buttons busy: after a minute the
// person reads the no-answer text.
TEST_F(VideoReviewServiceTest, AnActionWithoutAnswerEndsAfterAMinute) {
    // The good answer is due long after the limit, so a success here would mean that the timeout
    // did not fire.
    server.on("POST", kAction).reply(test::FakeReply::json(200, R"({"success":true})").after(std::chrono::minutes(10)));
    std::optional<ReviewActionResult> got;
    auto approving = vrApprove(&got);
    // The request must have reached the server before the clock moves; otherwise the 59 seconds
    // could pass before the wait for an answer begins.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestsTo("POST", kAction).size() == 1; }));
    advance(std::chrono::seconds(59));
    // The condition is never true, so this just runs events for 100 ms of real time. An action
    // that ended too early would have filled got by then.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(got.has_value());
    // 59 + 2 = 61 seconds, just past the limit.
    advance(std::chrono::seconds(2));
    ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, (ReviewActionResult{false, "Network error. Please try again."}));
}

// A failed check comes back as the status "error" and does not throw. The strict parser behind it,
// statusResultOf, does throw when a field has the wrong kind, such as text where postUrls is
// expected.
TEST_F(VideoReviewServiceTest, StatusCheck) {
    const QString path = QStringLiteral("/api/v1/notifications/reviews/a%20b/check-status");
    server.on("POST", "/api/v1/notifications/reviews/{id}/check-status").replyJson(200, Json{{"status", "approved"}});
    EXPECT_EQ(runTask(VideoReviewService::checkReviewStatus("a b")), (ReviewStatusResult{"approved", false, std::nullopt}));
    // A 200 is not enough: the body is an array and not an object, so the result is still "error".
    server.on("POST", "/api/v1/notifications/reviews/{id}/check-status").reply(200, "[]");
    EXPECT_EQ(runTask(VideoReviewService::checkReviewStatus("x")).status, "error");
    server.on("POST", "/api/v1/notifications/reviews/{id}/check-status").reply(500, "{}");
    EXPECT_EQ(runTask(VideoReviewService::checkReviewStatus("x")), (ReviewStatusResult{"error", false, "Failed to check status"}));
    EXPECT_THROW(VideoReviewService::statusResultOf(Json{{"postUrls", "nope"}}), std::runtime_error);
}

// The sources are tried in turn: the review document, the run's process document, then the drafts.
// A source without an id passes the search on, but a source that may not be read stops it.
TEST_F(VideoReviewServiceTest, ReviewLookupTakesSourcesInOrder) {
    put("users/ada/reviews/r1", Json{{"scene_list_id", " s-review "}});
    put("generation_processes/run1", Json{{"scene_list_id", "s-process"}});
    // Both sources hold an id here; the review's wins and is returned without its outer spaces.
    EXPECT_EQ(forReview("r1", QString("run1")), QString("s-review"));
    // There is no review r2, so the run decides.
    EXPECT_EQ(forReview("r2", QString("run1")), QString("s-process"));

    // This draft is found through its reviewId field, and the first of its stored ids is taken.
    put("users/ada/social_post_drafts/d1", Json{{"reviewId", "r3"}, {"stored_scene_list_ids", Json::array({"s-stored", "s2"})}});
    EXPECT_EQ(forReview("r3"), QString("s-stored"));
    // No process document exists for run9, so the draft with that execution id supplies the
    // answer.
    put("users/ada/social_post_drafts/d2", Json{{"execution_id", "run9"}, {"sceneListId", "s-run"}});
    EXPECT_EQ(forReview("r4", QString("run9")), QString("s-run"));
    EXPECT_EQ(forReview("r5"), std::nullopt);

    // A denied first source ends the lookup, although the draft holds an id.
    put("users/ada/social_post_drafts/r6", Json{{"scene_list_id", "s-draft"}});
    // The draft has no review id field; its document id alone makes it match. This also proves
    // that the draft is usable before access is denied.
    EXPECT_EQ(forReview("r6"), QString("s-draft"));
    admin.denyPath("users/ada/reviews");
    EXPECT_EQ(forReview("r6"), std::nullopt);
    // Access is restored so that the next empty result comes from signing out and not from the
    // denial.
    admin.allowPath("users/ada/reviews");
    signOut();
    EXPECT_EQ(forReview("r1"), std::nullopt);
}

// Unlike the review lookup, this one returns an id only if a scene list document with that id
// exists.
TEST_F(VideoReviewServiceTest, DraftEditorLookupVerifiesTheSceneList) {
    // The draft names "gone", but no such scene list is stored yet.
    put("users/ada/social_post_drafts/d1", Json{{"scene_list_id", "gone"}});
    EXPECT_EQ(forEditor(std::nullopt, "d1"), std::nullopt);
    // With the named list missing, a scene list that carries the run id takes its place.
    put("users/ada/scene_lists/other", Json{{"execution_id", "run1"}});
    EXPECT_EQ(forEditor(QString("run1"), "d1"), QString("other"));
    // Once the named document exists, the same draft resolves directly.
    put("users/ada/scene_lists/gone", Json{{"title", "Back"}});
    EXPECT_EQ(forEditor(std::nullopt, "d1"), QString("gone"));

    // The draft has just a run, so the path is draft, then process document, then scene list, with
    // the id trimmed on the way. An empty scene list document is enough to count as existing.
    put("users/ada/social_post_drafts/d2", Json{{"executionId", "run2"}});
    put("generation_processes/run2", Json{{"scene_list_id", " fromrun "}});
    put("users/ada/scene_lists/fromrun", Json::object());
    EXPECT_EQ(forEditor(std::nullopt, "d2"), QString("fromrun"));
    // A draft id that contains path parts gives nothing, although d2 itself resolves.
    EXPECT_EQ(forEditor(std::nullopt, "../d2"), std::nullopt);
}

// The result needs at least two usable ids, and the first must be the scene list asked for. Blank
// entries are dropped before counting, so "sl1", " ", "sl2" still makes two parts, while the
// number 5 does not count as a second one.
TEST_F(VideoReviewServiceTest, MultipartListNeedsTwoPartsStartingWithTheSceneList) {
    // Overwrites the same draft on each call, so the cases do not build on one another.
    const auto stored = [&](const QString &sceneList, const Json &ids) {
        put("users/ada/social_post_drafts/d", Json{{"stored_scene_list_ids", ids}});
        return runTask(VideoReviewService::storedSceneListIdsForDraftMultipartRoute(sceneList, "d"));
    };
    EXPECT_EQ(stored("sl1", Json::array({"sl1"})), std::nullopt);
    EXPECT_EQ(stored("sl1", Json::array({"sl1", " ", "sl2"})), (QStringList{"sl1", "sl2"}));
    EXPECT_EQ(stored("sl1", Json::array({"sl2", "sl1"})), std::nullopt);
    EXPECT_EQ(stored("sl1", Json::array({"sl1", 5})), std::nullopt);
    EXPECT_EQ(stored(" ", Json::array({"sl1", "sl2"})), std::nullopt);
}

namespace {

// A review list as "id:status" entries, to compare orders at a glance.
QStringList idsOf(const QList<VideoReview> &list) {
    QStringList out;
    for (const VideoReview &r : list) out << r.reviewId + ":" + r.status;
    return out;
}

// A larger m is a later time: minutesIn(3) lies 180,000 ms after the fixed base. Fixed times keep
// the expected order independent of the real clock.
platform::cloud::CloudValue minutesIn(int m) { return platform::Timestamp::fromMillis(1'800'000'000'000LL + m * 60'000LL); }

// Collects what one watcher delivers. The callbacks hold references to this object, so it must
// outlive the subscription; sub is declared last and is therefore destroyed before the lists.
struct Watched {
    QList<QList<VideoReview>> lists;
    QStringList errors;
    platform::Subscription sub;
    QStringList last() const { return lists.isEmpty() ? QStringList{"<none>"} : idsOf(lists.last()); }
};

} // namespace

// Reading is lenient for ids and dates but strict for the title: a numeric scene list id becomes
// "42", while a numeric title throws. Status checks compare the exact text, so case and a leading
// space matter.
TEST(VideoReviewRecord, ReadsDefaultsFallbacksAndRefusesWrongKinds) {
    using platform::cloud::CloudArray;
    // A missing createdAt becomes the current time; the second of slack covers rounding between
    // the two clock readings.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const VideoReview empty = VideoReview::fromMap(CloudMap{});
    EXPECT_EQ(empty.title, "Untitled");
    EXPECT_EQ(empty.mood, "neutral");
    EXPECT_EQ(empty.status, "pending");
    EXPECT_TRUE(empty.reviewId.isEmpty() && empty.sceneListId.isEmpty() && empty.executionId.isEmpty());
    EXPECT_GE(empty.createdAt, before);

    EXPECT_EQ(VideoReview::fromMap(CloudMap{{"stored_scene_list_ids", CloudArray{"sl1", "sl2"}}}).sceneListId, "sl1");
    // The direct field wins over the stored list, even when it is a number.
    EXPECT_EQ(VideoReview::fromMap(CloudMap{{"scene_list_id", 42}, {"stored_scene_list_ids", CloudArray{"sl1"}}}).sceneListId, "42");
    EXPECT_EQ(VideoReview::fromMap(CloudMap{{"execution_id", "ex"}}).executionId, "ex");
    // Dates are accepted both as ISO text and as store timestamps.
    const VideoReview dated = VideoReview::fromMap(CloudMap{{"createdAt", "2025-03-05T10:00:00Z"}, {"updatedAt", minutesIn(0)}});
    EXPECT_EQ(dated.createdAt.toUTC(), QDateTime(QDate(2025, 3, 5), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(dated.updatedAt.toMSecsSinceEpoch(), 1'800'000'000'000LL);
    EXPECT_THROW(VideoReview::fromMap(CloudMap{{"title", 7}}), std::runtime_error);

    const std::pair<const char *, bool> pending[] = {{"pending", true}, {"pending_approval", true}, {"Pending", false}, {"awaiting_approval", false}};
    for (const auto &[status, is] : pending) EXPECT_EQ(VideoReview::fromMap(CloudMap{{"status", status}}).isPending(), is) << status;
    EXPECT_TRUE(VideoReview::fromMap(CloudMap{{"status", "processing"}}).isProcessing());
    EXPECT_FALSE(VideoReview::fromMap(CloudMap{{"status", " processing"}}).isProcessing());
}

TEST_F(VideoReviewServiceTest, AllAndStatusListsAreNewestFirstAndFollowTheStore) {
    admin.set("users/ada/reviews/old", CloudMap{{"status", "approved"}, {"createdAt", minutesIn(1)}});
    admin.set("users/ada/reviews/mid", CloudMap{{"status", "rejected"}, {"createdAt", minutesIn(2)}});
    // The reviewId field takes precedence over the document id, so this one is listed as "own" and
    // not as "new".
    admin.set("users/ada/reviews/new", CloudMap{{"reviewId", "own"}, {"status", "approved"}, {"createdAt", minutesIn(3)}});
    // Another person's review, with the latest time of them all: it would head both lists if it
    // leaked in.
    admin.set("users/bo/reviews/theirs", CloudMap{{"status", "approved"}, {"createdAt", minutesIn(9)}});
    Watched all, approved;
    all.sub = VideoReviewService::watchReviews("all", [&](const auto &l) { all.lists << l; });
    approved.sub = VideoReviewService::watchReviews("approved", [&](const auto &l) { approved.lists << l; });
    settle();
    EXPECT_EQ(all.last(), (QStringList{"own:approved", "mid:rejected", "old:approved"}));
    EXPECT_EQ(approved.last(), (QStringList{"own:approved", "old:approved"}));

    // The change of status alone must bring the review into the approved list, at its place by
    // time.
    admin.set("users/ada/reviews/mid", CloudMap{{"status", "approved"}, {"createdAt", minutesIn(2)}});
    settle();
    EXPECT_EQ(approved.last(), (QStringList{"own:approved", "mid:approved", "old:approved"}));

    // A document that cannot be read fails the list; the listener stays for the next change.
    approved.sub = VideoReviewService::watchReviews("approved", [&](const auto &l) { approved.lists << l; },
                                                    [&](const QString &e) { approved.errors << e; });
    // The numeric title makes reading throw, which has to arrive at the error callback.
    admin.set("users/ada/reviews/bad", CloudMap{{"status", "approved"}, {"title", 3}, {"createdAt", minutesIn(4)}});
    settle();
    EXPECT_EQ(approved.errors.size(), 1);
    // Minute 4 is later than the others, so the repaired review comes first.
    admin.set("users/ada/reviews/bad", CloudMap{{"status", "approved"}, {"title", "Fixed"}, {"createdAt", minutesIn(4)}});
    settle();
    EXPECT_EQ(approved.last().first(), "bad:approved");
}

// Waiting items come from two collections. A draft and a review with the same id become one entry,
// where the review's values win and the draft fills the gaps.
TEST_F(VideoReviewServiceTest, PendingMergesDraftsAndTheReviewWins) {
    // The review has no scene list; its draft (same review id) carries one and the run id.
    admin.set("users/ada/reviews/r1", CloudMap{{"status", "pending"}, {"title", "From review"}, {"createdAt", minutesIn(5)}});
    admin.set("users/ada/reviews/r2", CloudMap{{"status", "processing"}, {"sceneListId", "own"}, {"createdAt", minutesIn(1)}});
    // The newest of all, yet absent from the result because approved is not a waiting status.
    admin.set("users/ada/reviews/r3", CloudMap{{"status", "approved"}, {"createdAt", minutesIn(9)}});
    admin.set("users/ada/social_post_drafts/d1", CloudMap{{"review_id", "r1"}, {"status", "pending_approval"}, {"title", "From draft"},
                                                          {"scene_list_id", " sl9 "}, {"execution_id", "ex1"}, {"video_url", "https://v/1.mp4"},
                                                          {"created_at", minutesIn(0)}});
    // No review belongs to this draft, so it stands alone under its document id. Its
    // awaiting_approval is shown as "pending", and it gets a default title.
    admin.set("users/ada/social_post_drafts/d2", CloudMap{{"status", "awaiting_approval"}, {"videoUrl", "https://v/2.mp4"},
                                                          {"executionId", "ex2"}, {"createdAt", minutesIn(3)}});
    // Has no review id field; the document id r2 ties it to the review.
    admin.set("users/ada/social_post_drafts/r2", CloudMap{{"status", "processing"}, {"video_url", "https://v/r2.mp4"},
                                                          {"sceneListId", "draft"}, {"execution_id", "ex3"}});
    // A waiting draft without a video is left out.
    admin.set("users/ada/social_post_drafts/noVideo", CloudMap{{"status", "pending"}, {"title", "x"}});
    Watched pending;
    pending.sub = VideoReviewService::watchReviews("pending", [&](const auto &l) { pending.lists << l; });
    settle();
    // Sorted by minutes 5, 3 and 1, taken from the review for r1 and r2.
    ASSERT_EQ(pending.last(), (QStringList{"r1:pending", "d2:pending", "r2:processing"}));
    const QList<VideoReview> &l = pending.lists.last();
    EXPECT_EQ(l[0].title, "From review");
    EXPECT_EQ(l[0].sceneListId, "sl9");
    EXPECT_EQ(l[0].executionId, "ex1");
    EXPECT_EQ(l[1].title, "Generated Video");
    EXPECT_EQ(l[2].sceneListId, "own");
    EXPECT_EQ(l[2].executionId, "ex3");

    // A draft that is finished leaves; a review that leaves the waiting statuses leaves too.
    admin.set("users/ada/social_post_drafts/d2", CloudMap{{"status", "Posted"}, {"videoUrl", "https://v/2.mp4"}});
    // Without its review, r1 falls back to the draft's minute 0. That is older than r2's minute 1,
    // so the two change places.
    admin.set("users/ada/reviews/r1", CloudMap{{"status", "approved"}, {"createdAt", minutesIn(5)}});
    settle();
    // r1 stays as its draft (still waiting), without the review's title.
    EXPECT_EQ(pending.last(), (QStringList{"r2:processing", "r1:pending"}));
    EXPECT_EQ(pending.lists.last()[1].title, "From draft");

    pending.sub.cancel();
    // The new review would match the watch, so an unchanged count shows that cancelling stopped
    // delivery.
    const qsizetype seen = pending.lists.size();
    admin.set("users/ada/reviews/r4", CloudMap{{"status", "pending"}, {"createdAt", minutesIn(7)}});
    settle();
    EXPECT_EQ(pending.lists.size(), seen);
}

// Entries without a review id can still be matched, by run id or else by video.
TEST_F(VideoReviewServiceTest, MergeKeysAndWaitingStatuses) {
    const auto review = [](QString id, QString exec, QString video, QString status, int minute) {
        VideoReview r;
        r.reviewId = id, r.executionId = exec, r.videoUrl = video, r.status = status;
        r.createdAt = QDateTime::fromMSecsSinceEpoch(minute * 60'000LL);
        return r;
    };
    const QList<VideoReview> drafts{review("", "ex", "", "pending", 1), review("", "", "", "pending", 2),
                                    review("", "ex", "", "completed", 3), review("", "", "u", " Awaiting_Approval ", 4)};
    // The waiting test for drafts ignores case and outer spaces but keeps the text as written. The
    // video draft of minute 4 sorts before the review of minute 0.
    const QList<VideoReview> reviews{review("", "ex", "", "processing", 0), review("n", "", "", "redo_requested", 9)};
    // The later draft with key "ex" replaces the first in its place; the review then wins it;
    // the keyless draft and the redo are dropped.
    EXPECT_EQ(idsOf(VideoReviewService::mergePendingReviews(reviews, drafts)), (QStringList{": Awaiting_Approval ", ":processing"}));
}

TEST_F(VideoReviewServiceTest, NobodySignedInGivesOneEmptyList) {
    signOut();
    Watched w;
    w.sub = VideoReviewService::watchReviews("pending", [&](const auto &l) { w.lists << l; });
    settle();
    // One call, not zero: the watcher is told that there is nothing to show.
    ASSERT_EQ(w.lists.size(), 1);
    EXPECT_TRUE(w.lists[0].isEmpty());
}
