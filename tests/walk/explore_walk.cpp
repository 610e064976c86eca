// Explore from an empty home folder, through the real application: a new person signs up while
// another person's public avatar, song, character and scene are on this computer's server; the
// new person opens Explore from the rail, sees them on its shelves in light and dark, opens the
// character's story and comes back, opens the other person's profile from its card, then walks
// the phone layout's dashboard: its sections, the meditation card, the avatar drawer and a link.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>
#include <QTest>

#include "app/links/app_link_service.h"
#include "cloud_admin.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/time/timestamp.h"
#include "services/theme/app_theme_service.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// Turns the wheel over the middle of a page until the item is in view. The events carry their
// times, from which the page works out how far to go.
void scrollPageTo(Walk &walk, QQuickWindow *window, QQuickItem *item, const QString &pageName = QStringLiteral("exploreList")) {
    ASSERT_TRUE(item);
    QQuickItem *page = walk.find(pageName);
    ASSERT_TRUE(page);
    static ulong at = 1'000'000;
    for (int turn = 0; turn < 60; ++turn) {
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRectF view = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
        if (box.top() >= view.top() && box.bottom() <= view.bottom()) return;
        const QPointF middle = view.center();
        QWheelEvent wheel(middle, window->mapToGlobal(middle), QPoint(), QPoint(0, box.bottom() > view.bottom() ? -120 : 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        wheel.setTimestamp(at += 60);
        QCoreApplication::sendEvent(window, &wheel);
        QTest::qWait(60);
    }
    ADD_FAILURE() << "could not scroll to " << item->objectName().toStdString();
}

TEST(ExploreWalk, ANewPersonSeesAnotherPersonsWorkOnExploreAndOpensAStory) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("explore.walk@example.com"));
    if (HasFatalFailure()) return;

    // Another person's public work, as the server keeps it.
    CloudAdmin admin(platform::cloud::CloudProject::instance()->db());
    const auto hoursAgo = [](int h) { return platform::Timestamp::fromDateTime(QDateTime::currentDateTimeUtc().addSecs(-h * 3600)); };
    admin.set("avatars/rainAv", {{"userId", "rain-person"}, {"name", "Rain"}, {"isPublic", true}, {"createdAt", hoursAgo(5)},
                                 {"description", "Walks by the river, rain or shine."}});
    admin.set("music/rainSong", {{"avatarId", "rainAv"}, {"creatorId", "rain-person"}, {"title", "Rain on the river"},
                                 {"musicUrl", "https://example.invalid/rain.mp3"}, {"mood", "calm"}, {"style", "lo-fi"},
                                 {"viewCount", 1500}, {"likeCount", 12}, {"createdAt", hoursAgo(2)}});
    admin.set("characters/ferryman", {{"name", "The Ferryman"}, {"tagline", "Knows every bend of the river"}, {"isPublic", true},
                                      {"creator_id", "rain-person_rainAv"}, {"createdAt", hoursAgo(3)}});
    admin.set("scenarios/harbour", {{"title", "The harbour at dawn"}, {"description", "Ask the ferryman for passage."}, {"isPublic", true},
                                    {"creator_id", "rain-person_rainAv"}, {"createdAt", hoursAgo(4)}});

    walk.click("railItem_1");
    ASSERT_TRUE(walk.wait("desktopExploreView")) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("exploreCard_characters_0") != nullptr; }, 30s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("exploreCard_scenes_0") && walk.find("exploreCard_trending_0")
                                          && walk.find("exploreCard_avatars_0"); }, 20s))
        << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Explore"));
    EXPECT_TRUE(walk.showsText("Trending now"));
    EXPECT_TRUE(walk.showsText("Rain on the river"));
    EXPECT_TRUE(walk.showsText("The Ferryman"));
    EXPECT_TRUE(walk.showsText("Knows every bend of the river"));
    EXPECT_TRUE(walk.showsText("The harbour at dawn"));
    QTest::qWait(400);
    walk.shot("explore01-shelves");
    {
        AppThemeService &look = AppThemeService::fromRegistry();
        const int was = look.brightnessModeIndex();
        look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
        QTest::qWait(300);
        walk.shot("explore01-shelves-other-brightness");
        look.setBrightnessModeIndex(was);
    }

    // Further down: the characters and scenes.
    scrollPageTo(walk, app.window, walk.find("exploreCard_scenes_0"));
    QTest::qWait(300);
    walk.shot("explore02-stories");
    {
        AppThemeService &look = AppThemeService::fromRegistry();
        const int was = look.brightnessModeIndex();
        look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
        QTest::qWait(300);
        walk.shot("explore02-stories-other-brightness");
        look.setBrightnessModeIndex(was);
    }

    // The character's card opens its story.
    scrollPageTo(walk, app.window, walk.find("exploreCard_characters_0"));
    walk.click("exploreCard_characters_0");
    ASSERT_TRUE(walk.wait("storyScreen", 10s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("The Ferryman"); }, 20s)) << walk.screen().toStdString();
    QTest::qWait(300);
    walk.shot("explore03-story");
    walk.click("storyBack");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storyScreen") == nullptr; }, 10s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.wait("exploreCard_avatars_0")) << walk.screen().toStdString();

    // Refresh keeps the shelves; the avatar's card opens its owner's profile.
    walk.click("exploreRefresh");
    EXPECT_TRUE(walk.find("exploreCard_characters_0") != nullptr);
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("exploreCard_avatars_0") != nullptr; }, 20s));
    scrollPageTo(walk, app.window, walk.find("exploreCard_avatars_0"));
    walk.click("exploreCard_avatars_0");
    ASSERT_TRUE(walk.wait("profileScreen", 10s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Walks by the river, rain or shine."); }, 20s)) << walk.screen().toStdString();
    QTest::qWait(300);
    walk.shot("explore04-profile");

    // The phone layout's way to the dashboard: back on the workspace, the Music page in a window
    // narrowed under 620 pixels, then its bottom bar's "Dashboard".
    walk.click("profileBack");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("profileScreen") == nullptr; }, 10s)) << walk.screen().toStdString();
    walk.click("railItem_5");
    ASSERT_TRUE(walk.wait("desktopMusicView")) << walk.screen().toStdString();
    app.window->resize(560, 900);
    ASSERT_TRUE(walk.wait("musicLibraryView")) << walk.screen().toStdString();
    walk.click("navBarButton_dashboard");
    ASSERT_TRUE(walk.wait("dashboardScreen", 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("storyCard_scenes_0") && walk.find("storyCard_characters_0"); }, 30s))
        << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Your Music"));
    EXPECT_TRUE(walk.showsText("Explore Inner Space"));
    EXPECT_TRUE(walk.showsText("Play it as yourself. Your choices move the story."));
    EXPECT_TRUE(walk.showsText("The harbour at dawn"));
    EXPECT_TRUE(walk.showsText("The Ferryman"));
    QTest::qWait(400);
    walk.shot("explore05-dashboard");
    {
        AppThemeService &look = AppThemeService::fromRegistry();
        const int was = look.brightnessModeIndex();
        look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
        QTest::qWait(300);
        walk.shot("explore05-dashboard-other-brightness");
        look.setBrightnessModeIndex(was);
    }

    // Further down: the trending song with its live counts and the other person's avatar; the
    // sections above pass under the top bar.
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("trendingCard_0") && walk.find("avatarInSyncCard_0"); }, 30s))
        << walk.screen().toStdString();
    scrollPageTo(walk, app.window, walk.find("avatarInSyncCard_0"), QStringLiteral("dashboardPage"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("1.5K"); }, 20s)) << "the song's plays from its document";
    EXPECT_TRUE(walk.showsText("Rain on the river"));
    EXPECT_TRUE(walk.showsText("Walks by the river, rain or shine."));
    QTest::qWait(400);
    walk.shot("explore06-dashboard-trending-nearby");
    {
        AppThemeService &look = AppThemeService::fromRegistry();
        const int was = look.brightnessModeIndex();
        look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
        QTest::qWait(300);
        walk.shot("explore06-dashboard-trending-nearby-other-brightness");
        look.setBrightnessModeIndex(was);
    }

    // The avatar's card opens its drawer; its picture opens the owner's profile.
    walk.click("avatarInSyncCard_0");
    ASSERT_TRUE(walk.wait("avatarDrawerStartChat", 10s)) << walk.screen().toStdString();
    QTest::qWait(400);
    walk.shot("explore07-dashboard-avatar-drawer");
    walk.click("avatarDrawerPicture");
    ASSERT_TRUE(walk.wait("profileScreen", 10s)) << walk.screen().toStdString();

    // A link to the other person's character (a later launch hands it over) shows the
    // dashboard with the character's drawer.
    AppLinkService::instance().receiveArguments({QStringLiteral("quarnhold://character/ferryman")});
    ASSERT_TRUE(walk.wait("detailDrawer", 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.find("dashboardScreen") != nullptr);
    QTest::qWait(500);
    walk.shot("explore08-dashboard-link-drawer");

    // A click above the sheet lets it go; back at the top, the meditation card opens meditation.
    QTest::mouseClick(app.window, Qt::LeftButton, Qt::NoModifier, QPoint(app.window->width() / 2, 12));
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("detailDrawer") == nullptr; }, 10s)) << walk.screen().toStdString();
    scrollPageTo(walk, app.window, walk.find("startMeditationCard"), QStringLiteral("dashboardPage"));
    walk.click("startMeditationTap");
    ASSERT_TRUE(walk.wait("meditationScreen", 10s)) << walk.screen().toStdString();

    // With no session started, its back control is there and leaves for the dashboard.
    ASSERT_TRUE(walk.wait("meditationBack", 10s)) << walk.screen().toStdString();
    QTest::qWait(400);
    walk.shot("explore09-meditation");
    {
        AppThemeService &look = AppThemeService::fromRegistry();
        const int was = look.brightnessModeIndex();
        look.setBrightnessModeIndex(look.isLightMode() ? 0 : 1);
        QTest::qWait(300);
        walk.shot("explore09-meditation-other-brightness");
        look.setBrightnessModeIndex(was);
    }
    walk.click("meditationBack");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("meditationScreen") == nullptr; }, 10s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.find("dashboardScreen") != nullptr) << walk.screen().toStdString();
}

} // namespace
