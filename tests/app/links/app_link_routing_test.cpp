/*
 * Sends links through the handler and checks which pages, tab intents, browser calls or drawer
 * they lead to. The fixture gives the shared handler recording hooks, in-memory content and a
 * navigator that starts on one known page. Most tests call the handler directly; one goes through
 * the link service, where launch arguments, forwarded arguments and repeats are sorted out first.
 * Waits run on a manual clock, so limits are checked to the millisecond. The last two tests use
 * the handler's default hooks with entries in the global registry, which they take out again.
 */
#include <gtest/gtest.h>
#include "base/config/env_config.h"
#include "app/links/app_link_content.h"
#include "app/links/app_link_handler.h"
#include "app/links/app_link_service.h"
#include <QScopeGuard>
#include "features/agent_chat/search_agent_drawer.h"
#include "features/onboarding/sign_in_routes.h"
#include "base/state/tab_intent.h"
#include "kit/core/mac_app_channel.h"
#include "shell/shell_controller.h"
#include "platform/prefs/key_value_store.h"
#include "platform/channels/messenger.h"
#include "platform/channels/method_channel.h"
#include "clock_support.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "run_task.h"

using namespace qh;
using namespace std::chrono_literals;
using platform::Navigator;
using platform::Registry;

namespace {

// Answers content lookups from maps the test fills, without waiting. An id that is not there gives
// nullopt, which is how a link to unknown content is played through.
class FakeContent : public AppLinkContent {
public:
    QMap<QString, QVariantMap> entries, characters, scenarios;
    QStringList asked;

    QCoro::Task<std::optional<QVariantMap>> fetchJournalEntryById(QString id) override { co_return find(entries, "entry", id); }
    QCoro::Task<std::optional<QVariantMap>> fetchCharacterById(QString id) override { co_return find(characters, "character", id); }
    QCoro::Task<std::optional<QVariantMap>> fetchScenarioById(QString id) override { co_return find(scenarios, "scenario", id); }

private:
    std::optional<QVariantMap> find(const QMap<QString, QVariantMap> &from, const QString &kind, const QString &id) {
        // Noted before the lookup, so ids that are not found are recorded too.
        asked << kind + ":" + id;
        if (!from.contains(id)) return std::nullopt;
        return from.value(id);
    }
};

class LinkRouting : public ::testing::Test {
protected:
    // The handler is a single shared instance that outlives the fixture, so hooks and content are
    // set afresh for every test. A test that needs other hooks replaces the whole set.
    void SetUp() override {
        Navigator::setInstance(&navigator);
        AppLinkHandler &handler = AppLinkHandler::instance();
        AppLinkHandler::Hooks hooks;
        hooks.hasContext = [this] { return hasContext; };
        hooks.focusTab = [this](const QString &tab) {
            focused << tab;
            // Returning false tells the handler that no tab shell took the tab, so it replaces the
            // page stack instead.
            return tabShellMounted;
        };
        hooks.openUrl = [this](const QUrl &url) {
            opened << url.toString();
            return true;
        };
        hooks.showAssistantDrawer = [this] { ++drawers; };
        handler.setHooks(hooks);
        // The entry v1 has a video address although its content type says text; the table below
        // expects the video player for it, so the address decides.
        content->entries = {
            {"e1", {{"id", "e1"}, {"title", "Morning"}}},
            {"v1", {{"id", "v1"}, {"videoUrl", "https://cdn.example/v1.mp4"}, {"contentType", "text"}}},
        };
        content->characters = {{"c1", {{"id", "c1"}, {"name", "Ada"}}}};
        content->scenarios = {{"s1", {{"id", "s1"}, {"title", "Trip"}}}};
        handler.setContent(content);
        // The start page belongs to the test. The pages that links open are registered by
        // ensureRoutes() on this same navigator.
        navigator.addRoute(platform::Route{"/start"});
        AppLinkHandler::ensureRoutes(navigator);
        startOver();
    }
    void TearDown() override {
        // The navigator is a member of the fixture, so the global pointer to it has to be cleared
        // before it is destroyed.
        Navigator::setInstance(nullptr);
    }

    // Goes back to a stack of one page and forgets recorded tabs and browser calls. The drawer
    // count is left as it is.
    void startOver() {
        auto page = navigator.replaceAll("/start");
        focused.clear();
        this->opened.clear();
    }
    void route(const QString &link) {
        // Runs the handler to its end on the manual clock, so time spent waiting for a navigator
        // shows in clock->now().
        test::runWithClock(clock.clock, AppLinkHandler::instance().handleAppLink(QUrl(link)));
    }
    QStringList names() const {
        QStringList out;
        for (const platform::Page &p : navigator.pages()) out << p.name;
        return out;
    }
    QVariantMap topArguments() const { return navigator.top()->arguments.toMap(); }

    platform::ScopedManualClock clock;
    EnvConfig::ScopedOverride site{std::nullopt, QStringLiteral("https://quarnhold.app")};
    Registry registry;
    // Takes the registry declared just above, which therefore has to come first.
    Navigator navigator{registry};
    std::shared_ptr<FakeContent> content = std::make_shared<FakeContent>();
    bool hasContext = true;
    bool tabShellMounted = false;
    QStringList focused, opened;
    int drawers = 0;
};

} // namespace

TEST_F(LinkRouting, EachLinkOpensTheScreenItNames) {
    // One row is one link with the state expected after it. Empty arguments are not compared, and
    // an empty browser field means that no browser call may have been made.
    struct Case {
        QString link;
        QStringList stack;       // page names afterwards
        QVariantMap arguments;   // of the top page, when it changed
        QString browser = {};    // the link opened in the browser
    };
    const QVariantMap music{{"autoplayMusicId", "m 1"}, {"openFullScreenPlayer", true}};
    const QVariantMap character{{"openCharacterDrawer", true}, {"character", content->characters["c1"]}};
    const QVariantMap scenario{{"openScenarioDrawer", true}, {"scenario", content->scenarios["s1"]}};
    const QVariantMap entry{{"entry", content->entries["e1"]}};
    const QVariantMap videoEntry{{"entry", content->entries["v1"]}};
    // Ids are decoded once more after the path is split: a%2520b becomes a%20b and then "a b". Web
    // links without a matching screen go to the browser, while unknown links of the app's own
    // scheme do nothing. Known screens with a missing id or unknown content leave the stack alone.
    // Music, character, scenario and the bare journal replace the stack; the others push onto it.
    const std::vector<Case> cases = {
        {"https://quarnhold.app/video/a%2520b", {"/start", "/reels"}, {{"loopId", "a b"}}},
        {"quarnhold://video/x", {"/start", "/reels"}, {{"loopId", "x"}}},
        {"https://quarnhold.app/video", {"/start"}, {}},
        {"https://quarnhold.app/profile/p%25201", {"/start", "/profile"}, {{"avatarId", "p 1"}}},
        {"https://quarnhold.app/profile", {"/start"}, {}},
        {"https://quarnhold.app/music/m%201", {"/dashboard"}, music},
        {"https://quarnhold.app/character/c1", {"/dashboard"}, character},
        {"quarnhold://Character/c1", {"/dashboard"}, character},
        {"https://quarnhold.app/character/unknown", {"/start"}, {}},
        {"https://quarnhold.app/scenario/s1", {"/dashboard"}, scenario},
        {"https://quarnhold.app/journal", {"/journal"}, {}},
        {"quarnhold://journal", {"/journal"}, {}},
        {"quarnhold://journal/e1", {"/start", "/feed-post"}, entry},
        {"https://quarnhold.app/journal/e1", {"/start", "/feed-post"}, entry},
        {"https://quarnhold.app/p/e1", {"/start", "/feed-post"}, entry},
        {"https://quarnhold.app/post/e1", {"/start", "/feed-post"}, entry},
        {"https://quarnhold.app/feed/e1", {"/start", "/feed-post"}, entry},
        {"https://quarnhold.app/p/v1", {"/start", "/feed-video-player"}, videoEntry},
        {"https://quarnhold.app/p/missing", {"/start"}, {}},
        {"https://quarnhold.app/feed/compose", {"/start"}, {}, "https://quarnhold.app/feed/compose"},
        {"https://quarnhold.app/feed/trending", {"/start"}, {}, "https://quarnhold.app/feed/trending"},
        {"https://quarnhold.app/ref", {"/start"}, {}, "https://quarnhold.app/ref"},
        {"https://quarnhold.app/pricing", {"/start"}, {}, "https://quarnhold.app/pricing"},
        {"quarnhold://pricing", {"/start"}, {}},
        {"quarnhold://", {"/start"}, {}},
        {"https://quarnhold.app/", {"/start"}, {}},
    };
    for (const Case &c : cases) {
        // Without this the pages of one row would still be on the stack for the next.
        startOver();
        route(c.link);
        EXPECT_EQ(names(), c.stack) << c.link.toStdString();
        if (!c.arguments.isEmpty()) {
            EXPECT_EQ(topArguments(), c.arguments) << c.link.toStdString();
        }
        EXPECT_EQ(opened, c.browser.isEmpty() ? QStringList() : QStringList{c.browser}) << c.link.toStdString();
    }
}

TEST_F(LinkRouting, WithATabShellTheDashboardHearsEveryIntent) {
    tabShellMounted = true;
    AppLinkHandler::Hooks hooks;
    hooks.hasContext = [] { return true; };
    // Accepts the dashboard alone, so the handler has a live tab to send the intent to.
    hooks.focusTab = [](const QString &tab) { return tab == "dashboard"; };
    AppLinkHandler::instance().setHooks(hooks);
    // The intent counter is shared by the whole process, so the check uses the difference and not
    // the absolute value.
    const int before = dashboardIntent().value();
    route("https://quarnhold.app/music/m1");
    // The same link twice must count twice: a listener that watches the value would otherwise miss
    // the second tap. The repeat rule does not apply, because the link service is not involved
    // here.
    route("https://quarnhold.app/music/m1");
    EXPECT_EQ(dashboardIntent().value(), before + 2);
    EXPECT_EQ(dashboardIntent().payload(), (QVariantMap{{"autoplayMusicId", "m1"}, {"openFullScreenPlayer", true}}));
    // The tab took the link, so no page was replaced or pushed.
    EXPECT_EQ(names(), QStringList{"/start"});
}

TEST_F(LinkRouting, AssistantOpensTheJournalThenTheDrawerHalfASecondLater) {
    route("quarnhold://chat");
    EXPECT_EQ(names(), QStringList{"/journal"});
    // The tab was asked for first; since the hook refused it, the journal page replaced the stack.
    EXPECT_EQ(focused, QStringList{"journal"});
    // Stops one millisecond before the delay of 500 ms is over, to fix the limit from both sides.
    clock->advance(499ms);
    EXPECT_EQ(drawers, 0);
    clock->advance(1ms);
    EXPECT_EQ(drawers, 1);

    // Without a navigator by then the drawer is not shown.
    route("https://quarnhold.app/assistant");
    // Changed after the link was routed but before the delay ends, so it is the check made just
    // before showing the drawer that has to notice.
    hasContext = false;
    clock->advance(1s);
    EXPECT_EQ(drawers, 1);
}

TEST_F(LinkRouting, WaitsForTheNavigatorAtMostFourSeconds) {
    hasContext = false;
    const auto start = clock->now().micros();
    route("https://quarnhold.app/video/late");
    // The wait ends after four seconds even though the hook still says no, and the link is routed
    // anyway.
    EXPECT_EQ(clock->now().micros() - start, std::chrono::microseconds(4s).count());
    EXPECT_EQ(names(), (QStringList{"/start", "/reels"}));

    // A navigator that appears after three checks ends the wait there.
    startOver();
    int checks = 0;
    AppLinkHandler::Hooks hooks;
    // The first three checks fail and the fourth succeeds. With 200 ms between checks that makes
    // the 600 ms expected below.
    hooks.hasContext = [&] { return ++checks > 3; };
    AppLinkHandler::instance().setHooks(hooks);
    const auto again = clock->now().micros();
    route("https://quarnhold.app/video/soon");
    EXPECT_EQ(clock->now().micros() - again, std::chrono::microseconds(600ms).count());
}

TEST_F(LinkRouting, EveryLinkIsRoutedOnceAndTheLaunchingLinkToo) {
    platform::channels::Messenger messenger;
    MacAppChannel::start();
    AppLinkService &service = AppLinkService::instance();
    // The switch and the file path are passed over; the last argument is the link to open.
    service.setLaunchArguments({"--minimized", "/home/me/notes.txt", "quarnhold://video/launch"});
    int published = 0;
    // The navigator is the context object, so the connection ends with the fixture although the
    // service lives on. It is made before initialize() so that the launching link is counted.
    QObject::connect(&service, &AppLinkService::linkReceived, &navigator, [&] { ++published; });
    test::runWithClock(clock.clock, AppLinkHandler::instance().initialize());
    // Lets queued work finish before the stack is read.
    test::drainEvents();
    EXPECT_EQ(names(), (QStringList{"/start", "/reels"}));
    EXPECT_EQ(topArguments(), (QVariantMap{{"loopId", "launch"}}));

    // A second launch forwards its arguments through the application channel, as the native
    // side sends them; the same link again within 5 s is dropped.
    const auto secondLaunch = [&](const QStringList &arguments) {
        test::runTask(platform::channels::MethodChannel(MacAppChannel::ChannelName, messenger)
                          .invokeMethod("reopen", QVariantMap{{"hasVisibleWindows", true}, {"arguments", arguments}}));
    };
    // The link to the other host is ignored, so one page is added and not two.
    secondLaunch({"https://quarnhold.app/profile/p1", "https://other.example/profile/p2"});
    secondLaunch({"https://quarnhold.app/profile/p1"});
    // The repeat just below is still inside the five seconds. Dropped repeats do not restart that
    // time, or the one after the next millisecond would be dropped as well.
    clock->advance(4999ms);
    secondLaunch({"https://quarnhold.app/profile/p1"});
    test::drainEvents();
    EXPECT_EQ(names(), (QStringList{"/start", "/reels", "/profile"}));
    clock->advance(1ms);
    secondLaunch({"--minimized", "https://quarnhold.app/profile/p1"});
    test::drainEvents();
    EXPECT_EQ(names(), (QStringList{"/start", "/reels", "/profile", "/profile"}));
    // The launching link, the first profile link and its repeat after five seconds.
    EXPECT_EQ(published, 3);

    // A different link in between resets the repeat rule.
    service.receiveLink(QUrl("quarnhold://video/a"));
    service.receiveLink(QUrl("quarnhold://video/b"));
    // The same link as two calls earlier and no time has passed, yet it goes through, because a
    // link is compared with the one just before it.
    service.receiveLink(QUrl("quarnhold://video/a"));
    test::drainEvents();
    EXPECT_EQ(published, 6);

    // Initialising again subscribes no second time.
    test::runWithClock(clock.clock, AppLinkHandler::instance().initialize());
    clock->advance(5s);
    service.receiveLink(QUrl("quarnhold://video/c"));
    test::drainEvents();
    // One for the launching link, then a, b, a and c. A second subscription would have opened c
    // twice.
    EXPECT_EQ(names().count("/reels"), 5);
}

namespace qh::test {
namespace {

// Counts calls to bind() and returns keys untranslated, which is all the default hooks need from
// the application here.
class RecordingSide : public SignInRoutes::AppSide {
public:
    void bind(platform::Registry &) override { ++binds; }
    QString translate(const QString &key) const override { return key; }
    QString homeScreen() const override { return QStringLiteral("/home"); }
    int binds = 0;
};

// The app's own ways out: a whole-stack link brings the application's bindings, and the
// assistant link opens the agent chat sheet.
TEST(LinkRoutingDefaults, ReplacementsBringTheAppsBindingsAndTheAssistantIsTheChatSheet) {
    auto side = std::make_shared<RecordingSide>();
    platform::Registry::instance().put<SignInRoutes::AppSide>(side);
    // A guard rather than a last line, because a failing ASSERT leaves the function early and
    // would leave this entry in the global registry for later tests.
    const auto cleanup = qScopeGuard([] { platform::Registry::instance().remove<SignInRoutes::AppSide>(); });
    const AppLinkHandler::Hooks hooks = AppLinkHandler::defaultHooks();
    // Calling an empty std::function throws, so its presence is checked before it is used.
    ASSERT_TRUE(hooks.appBindings);
    platform::Registry scope;
    hooks.appBindings(scope);
    EXPECT_EQ(side->binds, 1);

    // The drawer's open state is static; had it been open already, the check after the call would
    // prove nothing.
    ASSERT_FALSE(SearchAgentDrawer::isOpen());
    hooks.showAssistantDrawer();
    EXPECT_TRUE(SearchAgentDrawer::isOpen()) << "the chat sheet, not a placeholder";
}


// On the desktop a tab is a workspace section: the assistant link keeps the workspace under
// the chat sheet instead of replacing the stack with the phone journal page.
TEST(LinkRoutingDefaults, WithTheWorkspaceUpATabIsItsSection) {
    const AppLinkHandler::Hooks hooks = AppLinkHandler::defaultHooks();
    // The first half needs a registry without a shell; one left over from elsewhere would make the
    // refusal below fail for the wrong reason.
    ASSERT_FALSE(platform::Registry::instance().isRegistered<DesktopShellController>());
    EXPECT_FALSE(hooks.focusTab("journal")) << "no shell: the caller takes its fallback";

    platform::prefs::KeyValueStore box{QStringLiteral(":memory:"), QStringLiteral("[test-box]")};
    platform::Registry scope;
    Navigator nav(scope);
    nav.setRoutes({platform::Route{.pattern = "/workspace"}});
    auto shell = platform::Registry::instance().put(std::make_shared<DesktopShellController>(box, &nav));
    // Declared last, so it runs first on the way out: the shell leaves the registry before the
    // navigator and the store it was given are destroyed.
    const auto cleanup = qScopeGuard([] { platform::Registry::instance().remove<DesktopShellController>(); });
    struct Case {
        const char *tab;
        // No value means that the tab has no section and the hook must answer false.
        std::optional<ZqDest> dest;
    };
    const Case cases[] = {{"dashboard", ZqDest::dashboard}, {"journal", ZqDest::journal}, {"music", ZqDest::music},
                          {"profile", ZqDest::profile}, {"videos", ZqDest::videos}, {"elsewhere", std::nullopt}};
    // The rows share one shell, so each known tab has to move it away from the section the row
    // before had chosen.
    for (const Case &c : cases) {
        EXPECT_EQ(hooks.focusTab(c.tab), c.dest.has_value()) << c.tab;
        if (c.dest) EXPECT_EQ(shell->current(), *c.dest) << c.tab;
    }
}

} // namespace
} // namespace qh::test
