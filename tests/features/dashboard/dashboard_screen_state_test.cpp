/*
 * Tests the state object behind the dashboard screen: when it acts on the route's arguments and on
 * intents, how its avatar key follows the user's document, and when the player counts as expanded.
 * Each test makes the calls QML would make, classBegin and then componentComplete; the first also
 * sets the arguments before them and reports the first frame after them. Effects are driven and
 * watched through shared objects such as the snackbar, the registry and the music controller.
 */
#include <gtest/gtest.h>

#include "base/state/tab_intent.h"
#include "features/dashboard/dashboard_screen_state.h"
#include "features/home/home_controller.h"
#include "features/music/music_library_controller.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudMap;

namespace {

class DashboardScreenTest : public SignedInCloudTest {
protected:
    void SetUp() override {
        server.on("POST", "/users/cache/avatar").reply(200, "{}");
        signIn("u1");
    }
    static int snacks() { return platform::Navigator::instance().snackbar().serial(); }
};

TEST_F(DashboardScreenTest, TheRoutesPayloadRunsOnceAfterTheFirstFrameAndEachIntentWhileShown) {
    // No song has this id, so each handling of the payload ends in one "Not Found" message, and
    // the snackbar's serial counts how often it ran.
    const QVariantMap gone{{"autoplayMusicId", "gone"}};
    const int before = snacks();
    {
        // The inner scope destroys the screen before the last intent is sent.
        DashboardScreenState screen;
        screen.setArguments(gone);
        screen.classBegin();
        screen.componentComplete();
        // Lets pending work run first, so that an unchanged count means nothing was started.
        settle();
        EXPECT_EQ(snacks(), before) << "nothing before the first frame";
        screen.afterFirstFrame();
        ASSERT_TRUE(waitUntil([&] { return snacks() == before + 1; }));
        EXPECT_EQ(platform::Navigator::instance().snackbar().title(), "Not Found");
        screen.afterFirstFrame();
        settle();
        EXPECT_EQ(snacks(), before + 1) << "the route's payload is read once";

        // The same payload again: as an intent it runs anew, although the route's copy has been
        // used up.
        dashboardIntent().send(gone);
        ASSERT_TRUE(waitUntil([&] { return snacks() == before + 2; }));
    }
    dashboardIntent().send(gone);
    settle();
    EXPECT_EQ(snacks(), before + 2) << "a screen that is gone hears no intent";
}

TEST_F(DashboardScreenTest, TheSectionsKeyFollowsTheCurrentAvatar) {
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a1"}, {"name", "Nova"}}}});
    // The controller is registered and has read a1 before the screen is built, so the key must be
    // right on the first read, without waiting.
    auto home = platform::Registry::instance().put(std::make_shared<HomeController>());
    ASSERT_TRUE(waitUntil([&] { return home->currentAvatarIdSync() == QStringLiteral("a1"); }));
    DashboardScreenState screen;
    screen.classBegin();
    screen.componentComplete();
    EXPECT_EQ(screen.avatarKey(), "a1");
    // The change reaches the screen through the cloud and the home controller, which takes time,
    // hence the wait.
    admin.set("users/u1", {{"currentAvatar", CloudMap{{"id", "a2"}, {"name", "Rae"}}}});
    ASSERT_TRUE(waitUntil([&] { return screen.avatarKey() == QStringLiteral("a2"); }));
}

TEST_F(DashboardScreenTest, ThePlayerLayerRisesAboveTheBarsOnlyWhileTheFullPlayerIsOpen) {
    DashboardScreenState screen;
    screen.classBegin();
    screen.componentComplete();
    MusicLibraryController &music = MusicLibraryController::getOrCreate();
    EXPECT_FALSE(screen.playerExpanded());
    music.expandPlayer();
    EXPECT_TRUE(screen.playerExpanded());
    // This also leaves the shared controller closed for the tests that follow.
    music.setPlayerExpanded(false);
    EXPECT_FALSE(screen.playerExpanded());
}

} // namespace
