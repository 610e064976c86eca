/*
 * Checks the avatar chip against a cloud that the test writes to itself. A write to the user's
 * document reaches the home controller, and the chip takes name, picture and label from there. The
 * order of construction decides the outcome: a chip built after the controller is registered
 * follows it, while one built before keeps its fallback for good.
 */
#include <gtest/gtest.h>

#include "shell/desktop_account_chip.h"
#include "features/home/home_controller.h"
#include "platform/cloud/db/cloud_value.h"
#include "signed_in_cloud.h"

using namespace qh;
using platform::cloud::CloudMap;

namespace {

class AccountChipTest : public test::SignedInCloudTest {
protected:
    AccountChipTest() { server.on("POST", "/users/cache/avatar").reply(200, "{}"); }
};

} // namespace

TEST_F(AccountChipTest, ShowsTheCurrentAvatarAndFollowsItsChanges) {
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}, {"name", "Nova"}, {"imageUrl", "http://pic"}, {"cacheVersion", 9}}}});
    signIn("u1");
    auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
    settle();
    // The avatar has to be in the controller's cache first, so the chip is built over a value that
    // already exists.
    ASSERT_TRUE(test::waitUntil([&] { return home->cachedCurrentAvatar().has_value(); }));

    DesktopAccountChip chip;
    ASSERT_TRUE(test::waitUntil([&] { return chip.name() == "Nova"; }));
    EXPECT_EQ(chip.imageUrl(), "http://pic");
    EXPECT_EQ(chip.label(), "Nova");

    // Only two nested fields change here, and the empty address must come through as empty, not
    // leave the old picture standing.
    admin.update("users/u1", {{"currentAvatar.name", "Renamed"}, {"currentAvatar.imageUrl", ""}});
    ASSERT_TRUE(test::waitUntil([&] { return chip.name() == "Renamed"; }));
    EXPECT_EQ(chip.imageUrl(), "") << "the person icon shows instead";
}

TEST_F(AccountChipTest, WithoutAHomeControllerItStaysOnProfile) {
    signIn("u1");
    DesktopAccountChip chip;
    settle();
    EXPECT_EQ(chip.label(), "Profile");
    EXPECT_EQ(chip.imageUrl(), "");
    // A controller registered later is not followed.
    platform::Registry::instance().put(std::make_shared<HomeController>());
    // Gives the late controller time to reach the chip; without this the label check would prove
    // nothing.
    settle();
    EXPECT_EQ(chip.label(), "Profile");
}
