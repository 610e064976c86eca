// Characters and scenes from an empty home folder, through the real application: a new person
// signs up while another person's public character and scene are on this computer's server,
// opens the library from Explore's "More" on the characters shelf, looks at it in light and
// dark, wide and at 540 pixels, opens the scene's detail sheet, comes back through the scenes
// shelf's "More" to the Scenes tab, and reaches the home hub from the phone layout's bottom bar.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "cloud_admin.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/registry/navigator.h"
#include "platform/time/timestamp.h"
#include "services/theme/app_theme_service.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// Both brightnesses of what is on screen, the current one first.
void shotBoth(Walk &walk, const QString &name) {
    QTest::qWait(300);
    walk.shot(name);
    AppThemeService &look = AppThemeService::fromRegistry();
    const bool wasLight = look.isLightMode();
    look.setBrightnessModeIndex(wasLight ? 0 : 1);
    QTest::qWait(300);
    EXPECT_NE(look.isLightMode(), wasLight) << name.toStdString() << ": the second shot is the other brightness";
    walk.shot(name + "-other-brightness");
    // Back to the brightness itself, not to "system": on this computer "system" follows the
    // brightness last picked, so returning to it would land on the other one.
    look.setBrightnessModeIndex(wasLight ? 1 : 0);
    QTest::qWait(100);
    EXPECT_EQ(look.isLightMode(), wasLight) << "the walk goes on in the brightness it had";
}

bool crumbIs(Walk &walk, const QString &label) {
    const QQuickItem *crumb = walk.find("breadcrumbPage");
    return crumb && crumb->isVisible() && crumb->property("text").toString() == label;
}

// The item lies inside the window, none of it cut off at the sides.
bool fitsWidth(QQuickWindow *window, QQuickItem *item) {
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return box.left() >= -0.5 && box.right() <= window->width() + 0.5;
}

TEST(CharactersWalk, TheLibraryFromExploresMoreTheDetailSheetAndTheHub) {
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("characters.walk@example.com"));
    if (HasFatalFailure()) return;

    // Another person's public work, as the server keeps it.
    CloudAdmin admin(platform::cloud::CloudProject::instance()->db());
    const auto hoursAgo = [](int h) { return platform::Timestamp::fromDateTime(QDateTime::currentDateTimeUtc().addSecs(-h * 3600)); };
    admin.set("avatars/rainAv", {{"userId", "rain-person"}, {"name", "Rain"}, {"isPublic", true}, {"createdAt", hoursAgo(5)}});
    admin.set("characters/ferryman", {{"name", "The Ferryman"}, {"tagline", "Knows every bend of the river"}, {"isPublic", true},
                                      {"creator_id", "rain-person_rainAv"}, {"likes", 2}, {"interaction_count", 9},
                                      {"creation_timestamp", "2026-12-01T08:00:00Z"}});
    admin.set("scenarios/harbour",
              platform::cloud::CloudMap::fromJson(Json{{"title", "The harbour at dawn"}, {"description", "Ask the ferryman for passage."},
                                                       {"summary", "Boats come in with the first light."},
                                                       {"tags", Json::array({"Slice of life"})}, {"goals", Json::array({"Cross before noon"})},
                                                       {"isPublic", true}, {"creator_id", "rain-person_rainAv"},
                                                       {"creation_timestamp", "2026-12-02T08:00:00Z"}}));

    // Explore's characters shelf ends its header with "More": the library on Characters.
    walk.click("railItem_1");
    ASSERT_TRUE(walk.wait("desktopExploreView")) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("exploreCard_characters_0") && walk.find("exploreCard_scenes_0"); }, 30s))
        << walk.screen().toStdString();
    walk.scrollTo(walk.find("exploreMore_characters"));
    shotBoth(walk, "c00-explore-more");
    walk.click("exploreMore_characters");
    ASSERT_TRUE(walk.wait("charactersScenariosLibraryView", 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("The Ferryman"); }, 30s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Featured"));
    EXPECT_TRUE(walk.waitFor([&] {
        QQuickItem *author = walk.find("libraryAuthorBadge");
        return author && author->property("text").toString() == QLatin1String("Rain");
    }, 10s)) << "the large card names its maker's avatar";
    EXPECT_FALSE(walk.showsText("rainAv")) << "never by the avatar's id";
    EXPECT_FALSE(walk.showsText("The harbour at dawn")) << "the Characters tab shows no scenes";
    EXPECT_TRUE(walk.waitFor([&] { return crumbIs(walk, "Characters"); }, 10s)) << "the title bar names the library's tab";
    shotBoth(walk, "c01-library-characters");

    // At 540 pixels the sections and their large card stay inside the window.
    const QSize wide = app.window->size();
    app.window->resize(540, 900);
    QTest::qWait(300);
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("libraryLargeCard") && fitsWidth(app.window, walk.find("libraryLargeCard")); }, 10s))
        << "the large card fits a narrow window";
    EXPECT_TRUE(fitsWidth(app.window, walk.find("libraryTabs")));
    EXPECT_TRUE(fitsWidth(app.window, walk.find("libraryCreate"))) << "the create button stays in reach";
    shotBoth(walk, "c02-library-characters-540");

    // Scenes: its large card opens the detail sheet, with the scene's own blocks.
    walk.click("libraryTabScenes");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("The harbour at dawn"); }, 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Slice of life")) << "the large scene card shows its first tag";
    walk.click("libraryLargeCard");
    ASSERT_TRUE(walk.wait("detailDrawer", 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("by Rain"); }, 20s)) << "the provenance names the creator's avatar";
    EXPECT_TRUE(walk.showsText("Boats come in with the first light."));
    EXPECT_TRUE(walk.showsText("Cross before noon"));
    EXPECT_TRUE(walk.find("detailDrawerLogo") && walk.find("detailDrawerLogo")->isVisible()) << "no picture: the logo";
    EXPECT_FALSE(walk.find("detailDrawerEdit")) << "another person's scene offers no Edit";
    shotBoth(walk, "c03-scene-detail-540");
    app.window->resize(wide);
    QTest::qWait(300);
    shotBoth(walk, "c04-scene-detail");
    walk.click("detailDrawerClose");
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("detailDrawer"); }, 20s)) << walk.screen().toStdString();

    // Back on Explore, the scenes shelf's "More" opens the library on Scenes, whatever tab it
    // was last left on.
    walk.click("librarySearchToggle");
    walk.type(walk.find("librarySearchField"), "zebra");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("No scenes match your search"); }, 20s)) << walk.screen().toStdString();
    walk.click("librarySearchToggle");
    walk.click("libraryTabCharacters");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("The Ferryman"); }, 20s)) << "closing the search brings the sections back";
    walk.click("libraryBack");
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("charactersScenariosLibraryView"); }, 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.wait("exploreMore_scenes", 20s)) << walk.screen().toStdString();
    walk.scrollTo(walk.find("exploreMore_scenes"));
    walk.click("exploreMore_scenes");
    ASSERT_TRUE(walk.wait("charactersScenariosLibraryView", 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("The harbour at dawn") && !walk.showsText("The Ferryman"); }, 20s))
        << walk.screen().toStdString();
    EXPECT_TRUE(walk.waitFor([&] { return crumbIs(walk, "Scenes"); }, 10s)) << "the title bar follows the tab";
    shotBoth(walk, "c05-library-scenes");
    walk.click("libraryBack");
    ASSERT_TRUE(walk.waitFor([&] { return !walk.find("charactersScenariosLibraryView"); }, 20s));

    // The home hub of the phone layout: the Music page narrowed under 620 pixels, then its
    // bottom bar's "Chat". The server recommends the other person's character and scene.
    walk.click("railItem_5");
    ASSERT_TRUE(walk.wait("desktopMusicView")) << walk.screen().toStdString();
    app.window->resize(560, 900);
    ASSERT_TRUE(walk.wait("navBarButton_home", 20s)) << walk.screen().toStdString();
    walk.click("navBarButton_home");
    ASSERT_TRUE(walk.wait("chatPageWidgets", 20s)) << walk.screen().toStdString();
    EXPECT_EQ(walk.route(), QStringLiteral("/chat-home"));
    EXPECT_TRUE(walk.waitFor([&] { return crumbIs(walk, "Story Chats"); }, 10s)) << "the title bar names the hub";
    app.window->resize(wide);
    QTest::qWait(300);
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("hubCharacter_ferryman") && walk.find("scenarioCard_harbour"); }, 30s))
        << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Knows every bend of the river"));
    EXPECT_TRUE(walk.find("hubCharacterLogo_ferryman") && walk.find("hubCharacterLogo_ferryman")->isVisible())
        << "a character without a picture shows the logo";
    // A first login shows the journal button's tour; its tap opens the journal once.
    if (walk.wait("journalTourTarget", 10s)) {
        QTest::qWait(300);
        shotBoth(walk, "c06-hub-journal-tour");
        walk.click("journalTourTarget");
        ASSERT_TRUE(walk.waitFor([&] { return walk.route() == "/journal"; }, 20s)) << walk.screen().toStdString();
        platform::Navigator::instance().back();
        ASSERT_TRUE(walk.waitFor([&] { return walk.route() == "/chat-home" && !walk.find("journalShowcaseKey"); }, 20s));
    }
    shotBoth(walk, "c07-hub");
    app.window->resize(540, 900);
    QTest::qWait(300);
    ASSERT_TRUE(walk.waitFor([&] { return fitsWidth(app.window, walk.find("hubModeSwitch")); }, 10s));
    EXPECT_TRUE(fitsWidth(app.window, walk.find("hubAgentInput")));
    shotBoth(walk, "c08-hub-540");

    // The scene card opens its detail sheet, whose Play starts the story.
    walk.click("scenarioCard_harbour");
    ASSERT_TRUE(walk.wait("detailDrawer", 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("by Rain"); }, 20s));
    shotBoth(walk, "c09-hub-scene-detail-540");
    app.window->resize(wide);
    walk.click("detailDrawerPlay");
    ASSERT_TRUE(walk.waitFor([&] {
        const auto *top = platform::Navigator::instance().top();
        return top && top->name == QStringLiteral("/scenario/harbour");
    }, 20s)) << "Play opens the scene's story";
}

} // namespace
