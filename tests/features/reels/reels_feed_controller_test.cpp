#include <gtest/gtest.h>

#include "features/reels/reels_feed_controller.h"
#include "features/reels/videos_home_controller.h"
#include "platform/json_fields.h"
#include "repositories/reels_repository.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

Json reel(const char *id, int likes) {
    return Json{{"id", id}, {"video_url", ""}, {"thumbnail_url", "https://t/x.jpg"}, {"engagement", Json{{"likes", likes}, {"comments", 0}}}};
}

class ReelsScreensTest : public test::SignedInCloudTest {
protected:
    ReelsScreensTest() { signIn(QStringLiteral("u1")); }
};

TEST_F(ReelsScreensTest, ALikeWritesTheLikeAndItsCountTogetherOrNeither) {
    admin.set("videos/l1", CloudMap{{"likeCount", CloudValue(0)}});
    auto repo = ReelsRepository::registered();
    repo->setVideos({reel("l1", 0), reel("gone", 4)}, 0);
    ReelsFeedController feed;

    test::runTask(feed._onLike(0));
    EXPECT_TRUE(admin.read("videos/l1/likes/u1").has_value());
    EXPECT_EQ(admin.read("videos/l1")->value("likeCount").toInt(), 1);
    EXPECT_TRUE(json::isTrue(repo->videos()[0], "is_liked"));
    EXPECT_EQ(repo->videos()[0]["engagement"]["likes"], 1);

    test::runTask(feed._onLike(0));
    EXPECT_FALSE(admin.read("videos/l1/likes/u1").has_value()) << "unliked";
    EXPECT_EQ(admin.read("videos/l1")->value("likeCount").toInt(), 0);

    // The loop's document is gone: the counter cannot change, so the like is not written either.
    test::runTask(feed._onLike(1));
    EXPECT_FALSE(admin.read("videos/gone/likes/u1").has_value());
    EXPECT_FALSE(json::isTrue(repo->videos()[1], "is_liked")) << "taken back";
    EXPECT_EQ(repo->videos()[1]["engagement"]["likes"], 4);

    signOut();
    test::runTask(feed._onLike(0));
    EXPECT_FALSE(json::isTrue(repo->videos()[0], "is_liked")) << "signed out: flips and flips back";
    EXPECT_EQ(repo->videos()[0]["engagement"]["likes"], 0);
}

TEST_F(ReelsScreensTest, TheVideosHomeNeverPaintsThePreviousPersonsGrid) {
    auto repo = ReelsRepository::registered();
    repo->appendVideos({reel("a1", 0), reel("a2", 0), reel("a3", 0)});
    {
        VideosHomeController home;
        home._hydrateFromLocalSources();
        EXPECT_EQ(home.body(), "content");
        EXPECT_EQ(home.recommended()->count(), 1);
        EXPECT_EQ(home.trending()->count(), 1);
    }
    {
        VideosHomeController again;
        repo->setVideos({reel("playlist", 0)}, 0);  // a playlist is never the home's grid
        again._hydrateFromLocalSources();
        EXPECT_EQ(json::string(again.allVideos().value(0), "id"), "a1") << "the grid kept from before";
    }
    repo->clearCache();
    signOut();
    signIn(QStringLiteral("u2"));
    VideosHomeController other;
    other._hydrateFromLocalSources();
    EXPECT_TRUE(other.allVideos().isEmpty()) << "another person: neither the kept grid nor the first person's snapshot";
    EXPECT_EQ(other.body(), "loading");
}

} // namespace
} // namespace qh
