/*
 * Opens app routes on the fixture's navigator and reads back the top page's source and properties,
 * so the tests pin what a path and its arguments turn into. Further tests run the registry
 * bindings, compare the phone menus with the command palette, and load translation tables from
 * files. The navigator, registry and desktop shell keep their state within a test, so several
 * tests first bring them to a known state and ask for the top page again after a replaceAll.
 */
#include <QDir>
#include <QFile>

#include "app/app_bindings.h"
#include "shell/command_palette.h"
#include "shell/shell_controller.h"
#include "shell/workspace/desktop_workspace_state.h"
#include "features/music/side_menu_routing.h"
#include "widgets/menus/common_bottom_nav_bar_model.h"
#include "widgets/menus/common_top_menu_drawer_model.h"
#include "features/auth/auth_controller.h"
#include "features/home/home_controller.h"
#include "features/avatar_chat/schat_bot_controller.h"
#include "services/notification/notification_routes.h"
#include "repositories/reels_repository.h"
#include "startup_fixture.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;
using platform::Registry;

namespace {

using AppRoutesTest = StartupFixture;

// The list comparison goes element by element, so adding, dropping or moving a page in getPages()
// fails here. Routes such as /journal and /reels-feed open through the navigator without being in
// this list.
TEST_F(AppRoutesTest, TheThirteenNamedPagesInOrder) {
    QStringList names;
    for (const platform::Route &r : AppRoutes::getPages()) names << r.pattern;
    EXPECT_EQ(names, QStringList({"/splash", "/home", "/chat", "/video-studio", "/video-studio-editor", "/music-studio",
                                  "/music-library", "/dashboard", "/meditation", "/recordings", "/map", "/character/:id",
                                  "/scenario/:id"}));
}

// The id is decoded after the path has been matched: "s%2F2" counts as one segment and becomes
// "s/2", while decoding first would split it in two. An empty id still opens the page.
TEST_F(AppRoutesTest, StoryPagesTakeTheDecodedIdOrNothing) {
    struct Case {
        const char *path;
        const char *kind;
        const char *id;
    };
    const Case cases[] = {
        {"/character/a%20b", "character", "a b"},
        {"/character/x1", "character", "x1"},
        {"/scenario/", "scenario", ""},
        {"/scenario/s%2F2", "scenario", "s/2"},
    };
    for (const Case &c : cases) {
        navigator.replaceAll(c.path);
        const platform::Page *page = navigator.top();
        ASSERT_NE(page, nullptr) << c.path;
        EXPECT_EQ(page->properties.value("kind").toString(), c.kind) << c.path;
        EXPECT_EQ(page->properties.value("storyId").toString(), c.id) << c.path;
    }
}

// The reels feed as a page: a series plays in the bare player, whose back arrow closes the page;
// the profile's grid opens the full feed.
TEST_F(AppRoutesTest, TheReelsFeedPageIsABarePlayerOnlyWhenAsked) {
    navigator.replaceAll("/reels-feed", QVariantMap{{"initialIndex", 0}, {"standalonePlayer", true}});
    const platform::Page *page = navigator.top();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->properties.value("standalonePlayer").toBool());
    EXPECT_TRUE(page->properties.value("backClosesPage").toBool());
    // The second open passes no standalonePlayer at all, so the flag from the first open must not
    // carry over to the new page.
    navigator.replaceAll("/reels-feed", QVariantMap{{"initialIndex", 3}});
    page = navigator.top();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->properties.value("initialIndex").toInt(), 3);
    EXPECT_FALSE(page->properties.value("standalonePlayer").toBool());
}

TEST_F(AppRoutesTest, TheAvatarChatTakesItsConversationAndModes) {
    struct Case {
        const char *name;
        QVariant arguments;
        QString conversationId;
        bool avatarMode;
        bool storyMode;
    };
    // The "exactly true" row guards against plain conversion: QVariant::toBool turns both the text
    // "true" and the number 1 into true, so a route that converted or merely forwarded these
    // arguments would switch the modes on. A bare text is not taken as a conversation id either.
    const Case cases[] = {
        {"from a notification",
         QVariantMap{{"conversationId", "c1"}, {"isAvatarMode", true}, {"isCharacterOrScenarioMode", false}}, "c1", true, false},
        {"none", QVariant(), "", false, false},
        {"a text", QVariant("Hello"), "", false, false},
        {"flags only when exactly true", QVariantMap{{"isAvatarMode", "true"}, {"isCharacterOrScenarioMode", 1}}, "", false, false},
        {"story mode", QVariantMap{{"conversationId", "s1"}, {"isCharacterOrScenarioMode", true}}, "s1", false, true},
    };
    for (const Case &c : cases) {
        navigator.replaceAll("/chat", c.arguments);
        const platform::Page *page = navigator.top();
        ASSERT_NE(page, nullptr) << c.name;
        EXPECT_TRUE(page->source.toString().endsWith("features/avatar_chat/SchatScreen.qml")) << c.name;
        EXPECT_EQ(page->properties.value("conversationId").toString(), c.conversationId) << c.name;
        EXPECT_EQ(page->properties.value("isAvatarMode").toBool(), c.avatarMode) << c.name;
        EXPECT_EQ(page->properties.value("isCharacterOrScenarioMode").toBool(), c.storyMode) << c.name;
    }
}

TEST_F(AppRoutesTest, ANotificationRegistersTheAvatarChatControllerOrClearsTheOneThere) {
    AppBindings::bindNotificationRoutes();
    auto routes = Registry::instance().find<NotificationRoutes>();
    ASSERT_TRUE(routes->prepareAvatarChat);
    // With no controller registered yet, the first prepareAvatarChat call has to take the creating
    // path; the second one then meets an existing controller.
    ASSERT_FALSE(Registry::instance().isRegistered<SchatBotController>());
    routes->prepareAvatarChat();
    auto made = Registry::instance().tryFind<SchatBotController>();
    ASSERT_TRUE(made);

    // Fill each piece of state checked below, since a freshly made controller could pass the
    // emptiness checks without anything having been cleared.
    made->conversationId = "old";
    made->messages.append(chat_model::Message{.content = "hi", .role = "user"});
    made->chatHistory.append(Json{{"content", "hi"}, {"role", "user"}});
    made->markMessageSaved("user_t1");
    routes->prepareAvatarChat();
    EXPECT_EQ(Registry::instance().tryFind<SchatBotController>(), made) << "the one there is kept";
    EXPECT_FALSE(made->conversationId.has_value());
    EXPECT_TRUE(made->messages.isEmpty());
    EXPECT_TRUE(made->chatHistory.isEmpty());
    EXPECT_TRUE(made->savedMessageKeys().isEmpty());
    EXPECT_TRUE(Registry::instance().remove<SchatBotController>()) << "not permanent";
}

TEST_F(AppRoutesTest, TheJournalScreenTakesItsTabOnlyWhenGivenOne) {
    navigator.replaceAll("/journal");
    const platform::Page *plain = navigator.top();
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->source.toString().endsWith("HostedJournalView.qml"));
    // The key itself is looked for, because value("initialTab").toInt() gives 0 for a missing key
    // and could not be told from a real tab 0.
    EXPECT_FALSE(plain->properties.contains("initialTab")) << "no tab given: the one saved last opens";
    EXPECT_FALSE(plain->properties.value("focusComposerOnOpen").toBool());
    navigator.replaceAll("/journal", QVariantMap{{"initialTab", 1}, {"focusComposerOnOpen", true}});
    const platform::Page *feed = navigator.top();
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(feed->properties.value("initialTab").toInt(), 1);
    EXPECT_TRUE(feed->properties.value("focusComposerOnOpen").toBool());
    // Every page the journal's side menu pushes exists.
    for (const char *name : {"/messages", "/video-reviews", "/meditation", "/recordings", "/map", "/today", "/notification-history",
                             "/connections", "/post-creator", "/music-studio", "/characters-scenarios", "/scheduled-posts",
                             "/post-analytics", "/life-model", "/settings", "/avatars"})
    {
        // resolve() finds the page without opening it, so the journal stays on top while the names
        // are checked.
        const auto page = navigator.resolve(name);
        ASSERT_TRUE(page.has_value()) << name;
        // QFile reads resources under ":/", not "qrc:/". QUrl::path() drops the scheme, so
        // "qrc:/Quarnhold/x.qml" gives "/Quarnhold/x.qml", and the added colon makes it
        // ":/Quarnhold/x.qml".
        EXPECT_TRUE(QFile::exists(":" + page->source.path())) << name << " has no screen";
    }
    // Pages a notification opens on their own; their back buttons leave the page.
    for (const char *name : {"/video-reviews", "/your-standing"}) {
        navigator.replaceAll(name);
        ASSERT_NE(navigator.top(), nullptr) << name;
        EXPECT_TRUE(QFile::exists(":" + navigator.top()->source.path())) << name << " has no screen";
        EXPECT_TRUE(navigator.top()->properties.value("routed").toBool()) << name;
    }
}

TEST_F(AppRoutesTest, ScreensHaveTheirOwnViews) {
    for (const char *name : {"/welcome-login", "/onboarding", "/first-time-user-flow", "/avatar-confirmation",
                             "/onboarding-question-3", "/onboarding-question-5", "/phone-number", "/phone-otp", "/login",
                             "/forgot-password", "/create-account", "/onboarding-permissions"}) {
        const auto page = navigator.resolve(name);
        ASSERT_TRUE(page.has_value()) << name;
        // Any non-empty source passes for these names; the exact view is pinned just for the two
        // routes below.
        EXPECT_FALSE(page->source.isEmpty()) << name << " has its own view";
    }
    EXPECT_EQ(navigator.resolve("/splash")->source, QUrl("qrc:/Quarnhold/app/splash/SplashView.qml"));
    EXPECT_EQ(navigator.resolve("/workspace")->source, QUrl("qrc:/Quarnhold/shell/workspace/DesktopWorkspace.qml"));
}

TEST_F(AppRoutesTest, TheJournalHomeIsTheWorkspaceOnItsJournalPage) {
    // Start on another section, so that the final check proves /home moved the shell to the
    // journal rather than finding it there already.
    DesktopShellController::ensureRegistered().go(ZqDest::agent);
    navigator.replaceAll("/home");
    ASSERT_NE(navigator.top(), nullptr);
    EXPECT_EQ(navigator.top()->source, QUrl("qrc:/Quarnhold/shell/workspace/DesktopWorkspace.qml"));
    EXPECT_EQ(DesktopShellController::to().current(), ZqDest::journal);
}

TEST_F(AppRoutesTest, TheDashboardIsThePhoneExplorePageHandedTheLinksPayload) {
    // The id holds a slash to show that the payload travels as a map value and not as part of the
    // path. The whole map is compared, so a lost or an added key fails too.
    const QVariantMap payload{{"autoplayMusicId", "a/b"}};
    navigator.replaceAll("/dashboard", payload);
    ASSERT_NE(navigator.top(), nullptr);
    EXPECT_EQ(navigator.top()->source, QUrl("qrc:/Quarnhold/features/dashboard/DashboardScreen.qml"));
    EXPECT_EQ(navigator.top()->properties.value("arguments").toMap(), payload);
}

// Every page the phone layout's menu and bar open is found in the palette by its phone name (and
// the pages the issue reports lost, by a common word), and running that row opens the same page
// on the desktop: the section the route shows there, or the route itself.
TEST_F(AppRoutesTest, EveryPhoneMenuPageIsFoundInThePaletteAndOpensOnTheDesktop) {
    DesktopShellController &shell = DesktopShellController::ensureRegistered();
    // One search to try: the text typed into the palette and the phone route its row has to match.
    struct Entry {
        QString query;
        QString route;  // "" for the agent row
    };
    std::vector<Entry> entries;
    // The entries come from the phone models themselves, so an item added to the menu or the bar
    // is covered without touching this test. The agent entry has no route and is told apart later
    // by its empty one.
    for (const auto &card : CommonTopMenuDrawerModel::cards())
        for (const auto &e : card.entries) {
            if (e.kind == CommonTopMenuDrawerModel::EntryKind::agent)
                entries.push_back({CommonTopMenuDrawerModel().agentLabel(), {}});
            else
                entries.push_back({e.label, SideMenuRouting::routeOf(commonTopMenuItemName(e.item))});
        }
    for (const auto &b : CommonBottomNavBarModel::buttons())
        entries.push_back({b.label, CommonBottomNavBarModel::routeFor(b.key)});
    for (const Entry &e : std::vector<Entry>{{"record", "/recordings"},
                                             {"scheduler", "/scheduled-posts"},
                                             {"dashboard", "/dashboard"},
                                             {"music studio", "/music-studio"},
                                             {"stories", "/characters-scenarios"},
                                             {"meditation", "/meditation"},
                                             {"inbox", "/messages"},
                                             {"life model", "/life-model"},
                                             {"connections", "/connections"}})
        entries.push_back(e);
    // The phone layouts of pages the desktop draws in its own way (as links to those tabs open them).
    const QHash<QString, ZqDest> desktopVersion{
        {"/journal", ZqDest::journal}, {"/dashboard", ZqDest::dashboard}, {"/profile", ZqDest::profile}};
    const QUrl workspace("qrc:/Quarnhold/shell/workspace/DesktopWorkspace.qml");

    for (const Entry &e : entries) {
        SCOPED_TRACE(e.query.toStdString() + " " + e.route.toStdString());
        // What the phone's route shows on the desktop.
        std::optional<ZqDest> section;
        // Work out the expected target in three steps: an empty route means the agent, a route in
        // desktopVersion means its mapped section, and any other route is opened to see where it
        // lands.
        if (e.route.isEmpty()) {
            section = ZqDest::agent;
        } else if (desktopVersion.contains(e.route)) {
            section = desktopVersion.value(e.route);
        } else {
            // Reset the section first, or the one left by the previous entry could be read as this
            // route's own.
            shell.go(ZqDest::feed);
            navigator.replaceAll(e.route);
            ASSERT_NE(navigator.top(), nullptr) << "the phone opens a route the app has";
            if (navigator.top()->source == workspace) section = shell.current();
            // A route may also open a screen that is itself a section's page; the first section
            // with the same source is taken. If none matches, section stays empty and the route
            // itself is what the palette must open.
            for (int i = 0; !section && i < kZqDestCount; ++i)
                if (DesktopWorkspaceState::pageSource(i) == navigator.top()->source.toString()) section = zqDestFromIndex(i);
        }

        const QList<PaletteItem> rows = ZqCommandPalette::resultsFor(e.query, std::nullopt);
        int found = -1;
        // For "dashboard" the section is ZqDest::dashboard, so the row must carry that index in
        // dest. For an entry without a section the row's route must equal the phone route.
        for (int i = 0; found < 0 && i < rows.size(); ++i)
            if (section ? rows[i].dest == zqDestIndex(*section) : rows[i].route == e.route) found = i;
        // This has to stop the test, because found is used as a row index below and -1 is no row.
        ASSERT_GE(found, 0) << "no palette row reaches it";

        // Run it from the palette as a person would, from another section with nothing pushed.
        navigator.replaceAll("/home");
        // Begin somewhere other than the expected section, or the check would pass even if the row
        // did nothing. Feed is the usual start and journal stands in when feed is expected; an
        // empty section never equals feed. It comes after opening /home, which itself selects the
        // journal.
        shell.go(section == ZqDest::feed ? ZqDest::journal : ZqDest::feed);
        ZqCommandPalette &palette = ZqCommandPalette::instance();
        palette.show();
        // The same query must be set here, since found is a position in the results for exactly
        // this text.
        palette.setQuery(e.query);
        palette.runAt(found);
        // Let queued events run before the outcome is read.
        drainEvents();
        EXPECT_FALSE(palette.isOpen());
        if (section) {
            EXPECT_EQ(shell.current(), *section);
        } else {
            EXPECT_EQ(topRoute(), e.route);
        }
    }
}

TEST_F(AppRoutesTest, BindingsAddOnlyWhatIsMissing) {
    Registry &registry = Registry::instance();
    AppBindings::dependencies(registry);
    const auto reels = registry.find<ReelsRepository>();
    // The bindings register how to build the controller but do not build it, so it must still be
    // uncreated after dependencies() and a find of another type.
    EXPECT_FALSE(registry.isCreated<AuthController>()) << "lazy: created at first use";
    const auto home = registry.find<HomeController>();

    // The second run happens with the repository already in use; replacing it would leave earlier
    // holders with a different object than later callers get.
    AppBindings::dependencies(registry);
    EXPECT_EQ(registry.find<ReelsRepository>(), reels) << "running again keeps the existing entry";
    EXPECT_FALSE(registry.remove<ReelsRepository>()) << "the reels repository is permanent";

    // Removal drops the instance but keeps the registration, so the next find builds a new
    // controller. The reels repository above refuses removal altogether.
    EXPECT_TRUE(registry.remove<HomeController>());
    EXPECT_TRUE(registry.isRegistered<HomeController>()) << "re-creatable";
    const auto again = registry.find<HomeController>();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, home);
}

// Lets a test replace the bundled language files with its own, written below the temporary home.
class MessagesTest : public StartupFixture {
protected:
    void writeAsset(const QString &code, const QByteArray &text) {
        // The folder name appears twice on purpose: the asset root set below ends in "/assets/",
        // and the loader's own path below that root starts with "assets/lang".
        const QString dir = TempHome::current()->path() + "/assets/assets/lang";
        QDir().mkpath(dir);
        // The file is closed when the helper returns, so its text is written out before the test
        // starts the load.
        QFile f(dir + "/" + code + ".json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        Messages::setAssetRootForTesting(TempHome::current()->path() + "/assets/");
    }
};

TEST_F(MessagesTest, LoadsBothTablesFromTheBundledAssets) {
    runTask(Messages::loadTranslations());
    const auto tables = Messages::keys();
    EXPECT_EQ(tables.keys(), QStringList({"en_US", "hi_IN"}));
    EXPECT_EQ(tables["en_US"].value("continue"), "Continue");
    // The Hindi wording is left open; an entry just has to exist.
    EXPECT_FALSE(tables["hi_IN"].value("continue").isEmpty());
}

TEST_F(MessagesTest, EveryValueIsKeptAsText) {
    writeAsset("en", R"({"count": 3, "ratio": 1.5, "on": true, "name": "Ann"})");
    // An empty object is enough, but the file must be there, because a missing table fails the
    // whole load.
    writeAsset("hi", R"({})");
    runTask(Messages::loadTranslations());
    const auto en = Messages::keys()["en_US"];
    EXPECT_EQ(en.value("count"), "3");
    EXPECT_EQ(en.value("ratio"), "1.5");
    EXPECT_EQ(en.value("on"), "true");
    EXPECT_EQ(en.value("name"), "Ann");
}

TEST_F(MessagesTest, AMissingOrMalformedAssetFailsTheLoad) {
    // The asset root now points into the temporary home, so the bundled Hindi table cannot fill
    // the gap.
    writeAsset("en", R"({"a": "b"})");
    EXPECT_THROW(runTask(Messages::loadTranslations()), std::runtime_error) << "no Hindi asset";
    // An array is valid JSON, yet a table has to be an object, so this fails just as a missing
    // file does.
    writeAsset("hi", R"(["not", "an", "object"])");
    EXPECT_THROW(runTask(Messages::loadTranslations()), std::runtime_error);
}

TEST_F(MessagesTest, AskingBeforeTheLoadAnswersEmptyAndStartsIt) {
    EXPECT_TRUE(Messages::keys().isEmpty());
    // Nothing here calls loadTranslations(): the keys() call above set the load going, and polling
    // keys() shows when the tables arrive.
    ASSERT_TRUE(waitUntil([] { return !Messages::keys().isEmpty(); }));
    EXPECT_EQ(Messages::keys()["en_US"].value("cancel"), "Cancel");
}

} // namespace
