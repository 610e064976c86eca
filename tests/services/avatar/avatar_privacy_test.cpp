/*
 * Checks who may see a private avatar profile, which errors count as a refused read, and how long
 * the feature switch is remembered. The visibility rules work on a document and a viewer id alone;
 * the switch is read from the cloud, and its test moves the clock to pass the remembering period.
 */
#include <gtest/gtest.h>

#include "platform/cloud/cloud_error.h"
#include "services/avatar/avatar_privacy.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

TEST(AvatarPrivacyRules, WhoSeesAPrivateProfile) {
    // The owner is looked for under several keys: the blank userId is passed over, and uid is
    // trimmed to "u1".
    const CloudMap privateOwned{{"profileSettings", CloudMap{{"privateProfile", true}}}, {"userId", "  "}, {"uid", " u1 "}};
    struct Row { const char *why; CloudMap avatar; std::optional<QString> viewer; bool hidden; };
    const Row rows[] = {
        {"the owner, found under uid past a blank userId", privateOwned, QString("u1"), false},
        {"anyone else", privateOwned, QString("u2"), true},
        {"signed out", privateOwned, std::nullopt, true},
        {"no owner field: hidden from all", CloudMap{{"profileSettings", CloudMap{{"privateProfile", true}}}}, QString("u1"), true},
        {"the word true is public", CloudMap{{"profileSettings", CloudMap{{"privateProfile", "true"}}}, {"userId", "u1"}}, QString("u2"), false},
        {"a non-text owner is skipped", CloudMap{{"profileSettings", CloudMap{{"privateProfile", true}}}, {"userId", 7}, {"ownerUid", "u2"}}, QString("u2"), false},
        {"no settings", CloudMap{{"userId", "u1"}}, QString("u2"), false},
    };
    for (const Row &row : rows) EXPECT_EQ(AvatarPrivacy::privateProfileHiddenFrom(&row.avatar, row.viewer), row.hidden) << row.why;
    // Without a document there is no private mark, so nothing is hidden.
    EXPECT_FALSE(AvatarPrivacy::privateProfileHiddenFrom(nullptr, QString("u1")));
    EXPECT_EQ(AvatarPrivacy::avatarOwnerOf(&privateOwned), "u1");
    using platform::cloud::CloudException;
    using platform::cloud::CloudService;
    // The code alone is not enough: the error must be a CloudException from the database. The same
    // code from storage, or the same words in an ordinary exception, does not count.
    EXPECT_TRUE(AvatarPrivacy::isPermissionDenied(std::make_exception_ptr(CloudException(CloudService::Database, "permission-denied", "no"))));
    EXPECT_FALSE(AvatarPrivacy::isPermissionDenied(std::make_exception_ptr(CloudException(CloudService::Storage, "permission-denied", "no"))));
    EXPECT_FALSE(AvatarPrivacy::isPermissionDenied(std::make_exception_ptr(std::runtime_error("permission-denied"))));
}

class AvatarPrivacyFeature : public SignedInCloudTest {};

TEST_F(AvatarPrivacyFeature, TheSwitchIsReadAgainAfter300Seconds) {
    signIn("u1");
    // This first read starts the 300 seconds, and its "off" is remembered although no document was
    // found.
    EXPECT_FALSE(runTask(AvatarPrivacy::privateProfileSupported())) << "no document: off";
    admin.set("site_config/app_features", {{"private_profile", true}});
    advance(std::chrono::seconds(299));
    EXPECT_FALSE(runTask(AvatarPrivacy::privateProfileSupported())) << "still the remembered answer";
    // 299 + 1 = 300 seconds since the first read: the answer expires at exactly 300, not after it.
    advance(std::chrono::seconds(1));
    EXPECT_TRUE(runTask(AvatarPrivacy::privateProfileSupported()));
    admin.set("site_config/app_features", {{"private_profile", "yes"}});
    // The period runs from the last read, so a full 300 seconds must pass again before the new
    // value is seen.
    advance(std::chrono::seconds(300));
    EXPECT_FALSE(runTask(AvatarPrivacy::privateProfileSupported())) << "only exactly true counts";
}

} // namespace
