/*
 * Runs follows and unfollows against the test cloud and reads the stored result back through
 * admin. A follow touches three places: the counter on the avatar document, an entry under the
 * follower and an entry under the avatar. The first test checks that these agree after repeated
 * taps, deletion and sign-out. The second checks the live status streams, whose values are read
 * after settle() has let them arrive.
 */
#include <gtest/gtest.h>

#include "services/avatar/avatar_social_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;

namespace {

class AvatarSocialTest : public SignedInCloudTest {
protected:
    // A missing avatar document is read as an empty map, so a count can be asked for whether or
    // not the avatar exists.
    int count() { return admin.read("avatars/bo").value_or(platform::cloud::CloudMap()).value("followersCount").toInt(); }
};

TEST_F(AvatarSocialTest, RepeatedTapsCountOnceAndADeletedAvatarIsNotMadeAgain) {
    admin.set("avatars/bo", {{"name", "Bo"}, {"userId", "u2"}});
    signIn("u1");
    AvatarSocialService social;
    EXPECT_TRUE(runTask(social.followAvatar("bo")));
    EXPECT_EQ(count(), 1) << "a missing counter starts from nothing";
    EXPECT_TRUE(runTask(social.followAvatar("bo")));
    EXPECT_EQ(count(), 1) << "a second follow changes nothing";
    EXPECT_TRUE(runTask(social.isFollowing("bo")));
    EXPECT_TRUE(admin.read("followers/bo/users/u1"));

    EXPECT_TRUE(runTask(social.unfollowAvatar("bo")));
    EXPECT_TRUE(runTask(social.unfollowAvatar("bo")));
    EXPECT_EQ(count(), 0) << "an unfollow without a follow does not go below";
    EXPECT_FALSE(admin.read("following/u1/avatars/bo"));
    EXPECT_FALSE(admin.read("followers/bo/users/u1"));

    admin.remove("avatars/bo");
    EXPECT_FALSE(runTask(social.followAvatar("bo")));
    EXPECT_FALSE(admin.read("avatars/bo")) << "the deleted avatar stays deleted";
    EXPECT_FALSE(admin.read("following/u1/avatars/bo"));
    // An id with slashes would lead to a document outside avatars, so the follow is refused.
    EXPECT_FALSE(runTask(social.followAvatar("../users/u2")));

    // Followed, then deleted by its owner: the follower can still leave it.
    admin.set("avatars/bo", {{"name", "Bo"}, {"userId", "u2"}});
    EXPECT_TRUE(runTask(social.followAvatar("bo")));
    admin.remove("avatars/bo");
    EXPECT_TRUE(runTask(social.unfollowAvatar("bo")));
    EXPECT_FALSE(admin.read("following/u1/avatars/bo"));
    EXPECT_FALSE(admin.read("followers/bo/users/u1"));
    EXPECT_FALSE(admin.read("avatars/bo")) << "leaving it does not make it again";

    signOut();
    EXPECT_FALSE(runTask(social.followAvatar("bo")));
}

TEST_F(AvatarSocialTest, FollowButtonsShareOneLiveStatusAndTheCountFollows) {
    admin.set("avatars/bo", {{"name", "Bo"}, {"userId", "u2"}});
    admin.set("avatars/cy", {{"name", "Cy"}, {"userId", "u3"}});
    signIn("u1");
    AvatarSocialService social;
    QList<bool> first, second;
    auto a = social.followStatusStream("bo", [&](bool on) { first << on; });
    auto b = social.followStatusStream("bo", [&](bool on) { second << on; });
    settle();
    EXPECT_EQ(first, QList<bool>{false});
    EXPECT_EQ(second, QList<bool>{false});
    runTask(social.followAvatar("bo"));
    // Following a second avatar must not reach the streams of bo: both end at false, true, while
    // the following count rises to 2.
    runTask(social.followAvatar("cy"));
    settle();
    EXPECT_EQ(first, (QList<bool>{false, true}));
    EXPECT_EQ(second, (QList<bool>{false, true}));
    EXPECT_EQ(runTask(social.getFollowingCount()), 2);

    // A button shown 10 s after the others went gets the status at once from the kept listener.
    a.cancel();
    b.cancel();
    advance(std::chrono::seconds(10));
    QList<bool> third;
    auto c = social.followStatusStream("bo", [&](bool on) { third << on; });
    settle();
    // A single true with no false before it: a late button must not flash the unfollowed state
    // first.
    EXPECT_EQ(third, QList<bool>{true});

    signOut();
    QList<bool> signedOut;
    auto d = social.followStatusStream("bo", [&](bool on) { signedOut << on; });
    settle();
    EXPECT_EQ(signedOut, QList<bool>{false});
    EXPECT_EQ(runTask(social.getFollowingCount()), 0);
}

} // namespace
