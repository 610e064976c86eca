/*
 * Covers the setting that decides whether a post needs a review before it goes out.
 * readRequireReview is tested by itself on parsed documents, then the asking, setting and watching
 * calls run against the fake cloud. Whenever the setting is absent or unreadable the answer is
 * that a review is required.
 */
#include <gtest/gtest.h>

#include "services/posts/posting_review_policy_service.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

// The nested value wins over the top-level one, which counts when the nested key is absent or
// postingPreferences is no object. A value that is not a boolean does not switch the review off:
// the string "false" and the number 0 both give true.
TEST(PostingReviewReading, NestedThenTopLevelThenReview) {
    struct Case {
        const char *doc;
        bool review;
    } cases[] = {
        {"null", true},
        {R"({})", true},
        {R"({"postingPreferences":{"requireReviewBeforePosting":false},"requireReviewBeforePosting":true})", false},
        {R"({"postingPreferences":{},"requireReviewBeforePosting":false})", false},
        {R"({"postingPreferences":"off","requireReviewBeforePosting":false})", false},
        {R"({"requireReviewBeforePosting":"false"})", true},
        {R"({"postingPreferences":{"requireReviewBeforePosting":0}})", true},
    };
    for (const Case &c : cases) EXPECT_EQ(PostingReviewPolicyService::readRequireReview(Json::parse(c.doc)), c.review) << c.doc;
}

class PostingReviewPolicyTest : public test::SignedInCloudTest {};

TEST_F(PostingReviewPolicyTest, WatchingGivesEachChangeOnce) {
    EXPECT_TRUE(test::runTask(PostingReviewPolicyService::isReviewRequired())) << "signed out";
    signIn("u1");
    QList<bool> seen;
    // Declared after seen, so it is destroyed before the list its callback writes to.
    const platform::Subscription watching = PostingReviewPolicyService::watchReviewRequired([&](bool v) { seen << v; });
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen, QList<bool>{true}) << "no document yet";
    test::runTask(PostingReviewPolicyService::setReviewRequired(false));
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }));
    // Setting false again and then true needs no waiting for silence: had the repeat been told,
    // the third value seen would be false and not true.
    test::runTask(PostingReviewPolicyService::setReviewRequired(false));
    test::runTask(PostingReviewPolicyService::setReviewRequired(true));
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (QList<bool>{true, false, true})) << "the repeated false is not told again";
}

TEST_F(PostingReviewPolicyTest, AnotherPersonsCachedDocumentIsNotUsed) {
    signIn("u1");
    admin.set("users/u1", {{"requireReviewBeforePosting", false}});
    admin.set("users/u2", {{"requireReviewBeforePosting", true}});
    QList<bool> seen;
    const platform::Subscription watching = PostingReviewPolicyService::watchReviewRequired([&](bool v) { seen << v; });
    // Waits until the watch has brought in u1's document, so that a cached copy exists when the
    // person changes.
    ASSERT_TRUE(test::waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_FALSE(test::runTask(PostingReviewPolicyService::isReviewRequired()));
    signOut();
    signIn("u2");
    // u1's stored false would show up here if the cached document were used for u2.
    EXPECT_TRUE(test::runTask(PostingReviewPolicyService::isReviewRequired()));
}

} // namespace
} // namespace qh
