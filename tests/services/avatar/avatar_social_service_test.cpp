#include <gtest/gtest.h>

#include "services/avatar/avatar_social_service.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;

namespace {

class AvatarSocialTest : public SignedInCloudTest {
protected:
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
    EXPECT_FALSE(runTask(social.followAvatar("../users/u2")));

    signOut();
    EXPECT_FALSE(runTask(social.followAvatar("bo")));
}

} // namespace
