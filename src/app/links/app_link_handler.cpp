/*
 * Turns each link published by AppLinkService into a navigation step. handleAppLink splits the
 * link into segments, waits for the navigator to have a page, and picks a navigate method by the
 * first segment. Loops, entries and profiles are pushed over the current page, while dashboard and
 * journal targets first try to focus an existing tab and replace the whole stack when that fails.
 * Characters, scenarios and entries are read through the content reader before anything opens.
 * Contact with the shell, the browser and the drawer goes through the hooks, which stay filled,
 * and failures end as log lines.
 */
#include "app/links/app_link_handler.h"
#include <QDesktopServices>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <QPointer>
#include "app/links/app_link_content.h"
#include "app/links/app_link_service.h"
#include "app/links/app_link_uri.h"
#include "base/state/main_tab_shell.h"
#include "base/state/tab_intent.h"
#include "shell/shell_controller.h"
#include "features/agent_chat/search_agent_drawer.h"
#include "features/onboarding/sign_in_routes.h"
#include "platform/async/fire_and_forget.h"
#include "platform/log/output.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/registry/page.h"
#include "platform/registry/route.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

QDebug line(const char *text) { return platform::log::debugLine(QString::fromUtf8(text)); }

// The workspace section standing for a phone tab; the desktop has no tab shell.
std::optional<ZqDest> sectionOfTab(const QString &tab) {
    // A name outside this list gives nullopt, which makes the default focusTab hook report false,
    // so its caller opens a page instead.
    if (tab == QLatin1String("journal")) return ZqDest::journal;
    if (tab == QLatin1String("dashboard")) return ZqDest::dashboard;
    if (tab == QLatin1String("videos")) return ZqDest::videos;
    if (tab == QLatin1String("music")) return ZqDest::music;
    if (tab == QLatin1String("profile")) return ZqDest::profile;
    return std::nullopt;
}

// Guards what is handed to the browser. The application is itself the desktop's handler for its
// own scheme, so passing such a link to openUrl could bring it straight back here.
bool isWebLink(const QUrl &uri) {
    const QString scheme = uri.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The id of a link, passed once more through URI-component decoding; throws for a malformed one.
QString decodedAgain(const QString &segment) {
    const auto decoded = AppLinkUri::decodeComponent(segment);
    // handleAppLink catches this, so a link with a malformed id is logged and opens nothing.
    if (!decoded) throw std::runtime_error("malformed id in the link");
    return *decoded;
}

} // namespace

// The factory uses new because the constructor is private and std::make_shared could not reach it.
AppLinkHandler &AppLinkHandler::instance() {
    // One for the process: a permanent registry entry.
    return *platform::Registry::instance().obtain<AppLinkHandler>(
        [] { return std::shared_ptr<AppLinkHandler>(new AppLinkHandler); }, platform::PutOptions{.permanent = true});
}

// Filling the hooks here lets links be routed even if setHooks is never called.
AppLinkHandler::AppLinkHandler() : _hooks(defaultHooks()) {}

AppLinkHandler::Hooks AppLinkHandler::defaultHooks() {
    Hooks hooks;
    hooks.hasContext = [] { return platform::Navigator::instance().depth() > 0; };
    // With the workspace up, a tab is its section: the stack stays as it is.
    hooks.focusTab = [](const QString &tab) {
        if (MainTabShell::focusTab(tab)) return true;
        // In the phone layout (the main window under 620 wide, as the pages judge it) the tab's
        // phone page opens as before.
        int widest = 0;
        // The widest visible top-level window stands for the main window. At 600 the hook returns
        // false and the caller opens the phone page; at 620 it goes on to the workspace section.
        // With no visible window widest stays 0, which does not count as the phone layout.
        for (const QWindow *w : QGuiApplication::topLevelWindows())
            if (w->isVisible()) widest = std::max(widest, w->width());
        if (widest > 0 && widest < 620) return false;
        const std::optional<ZqDest> dest = sectionOfTab(tab);
        // The registration check comes before to(), so a link handled while no shell is registered
        // falls back to replacing the stack.
        if (!dest || !platform::Registry::instance().isRegistered<DesktopShellController>()) return false;
        DesktopShellController::to().go(*dest);
        return true;
    };
    hooks.sendDashboardIntent = [](const QVariantMap &payload) { dashboardIntent().send(payload); };
    hooks.showAssistantDrawer = [] { SearchAgentDrawer::show({}); };
    hooks.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    // Read when the stack is replaced: start-up registers the application's side later.
    hooks.appBindings = [](platform::Registry &registry) {
        // An empty binding is skipped, since calling an empty std::function throws.
        if (const SignInRoutes::Bindings bind = SignInRoutes::appBindings()) bind(registry);
    };
    return hooks;
}

// Replaces the whole set: a hook left empty gets its default, even if an earlier call had set it.
// The call sites invoke the hooks without testing them, so none may stay empty.
void AppLinkHandler::setHooks(Hooks hooks) {
    const Hooks defaults = defaultHooks();
    if (!hooks.hasContext) hooks.hasContext = defaults.hasContext;
    if (!hooks.focusTab) hooks.focusTab = defaults.focusTab;
    if (!hooks.sendDashboardIntent) hooks.sendDashboardIntent = defaults.sendDashboardIntent;
    if (!hooks.showAssistantDrawer) hooks.showAssistantDrawer = defaults.showAssistantDrawer;
    if (!hooks.openUrl) hooks.openUrl = defaults.openUrl;
    if (!hooks.appBindings) hooks.appBindings = defaults.appBindings;
    _hooks = std::move(hooks);
}

void AppLinkHandler::setContent(std::shared_ptr<AppLinkContent> content) { _content = std::move(content); }

// Adds only names that do not resolve, so a route registered earlier by a screen keeps its own
// page. Reels comes first because it has a real page; the loop below would give it a bare
// placeholder.
void AppLinkHandler::ensureRoutes(platform::Navigator &navigator) {
    if (!navigator.resolve(QString::fromLatin1(ReelsRoute))) {
        // A link's loop opens the feed at that loop; the id is checked there before any read.
        navigator.addRoute(platform::Route{
            .pattern = QString::fromLatin1(ReelsRoute),
            .source = QUrl(QStringLiteral("qrc:/Quarnhold/features/reels/ReelsFeedScreen.qml")),
            .properties = [](const platform::Page &page) {
                // Without a loopId argument this yields an empty string, so the property is set
                // either way.
                return QVariantMap{{QStringLiteral("loopId"), page.arguments.toMap().value(QStringLiteral("loopId")).toString()}};
            }});
    }
    for (const char *name : {ReelsRoute, ProfileRoute, DashboardRoute, JournalRoute, HomeRoute, FeedVideoPlayerRoute,
                             JournalEntryRoute}) {
        if (!navigator.resolve(QString::fromLatin1(name))) navigator.addRoute(platform::Route{QString::fromLatin1(name)});
    }
}

QCoro::Task<> AppLinkHandler::initialize() {
    if (_initialized) co_return;
    // Set before the first suspension, so a second call made while the first is still running
    // returns at once and cannot subscribe twice. It stays set when the start fails.
    _initialized = true;
    try {
        ensureRoutes(platform::Navigator::instance());
        AppLinkService &service = AppLinkService::instance();
        // Subscribed before the launching link is published, so that this one router sees it.
        _subscription = connect(
            &service, &AppLinkService::linkReceived, this,
            [this](const QUrl &uri) { platform::fireAndForget(handleAppLink(uri), QStringLiteral("[links]")); },
            Qt::QueuedConnection);
        // The launching link is emitted inside this call, but the queued connection holds it until
        // control returns to the event loop, so routing never runs inside the service's emit.
        co_await service.initAppLinks();
        line("App link handler initialized");
    } catch (const std::exception &error) {
        line("Error initializing app link handler:") << error.what();
    }
}

std::optional<QStringList> AppLinkHandler::_routeSegments(const QUrl &uri) { return AppLinkUri::routeSegments(uri); }

// The check comes before the sleep, so a link that arrives with a page already open is not
// delayed. Otherwise it waits up to 20 × 200 ms = 4 s and then completes anyway; the caller is not
// told which case ended the wait.
QCoro::Task<> AppLinkHandler::_waitForContext() {
    for (int i = 0; i < ContextPolls && !_hooks.hasContext(); ++i) co_await platform::sleep(ContextPoll);
}

// The link is taken by value because the coroutine suspends: its own copy lives in the coroutine
// frame, while a reference to the signal's argument could dangle after the first wait.
QCoro::Task<> AppLinkHandler::handleAppLink(QUrl uri) {
    try {
        line("Handling app link:") << uri.toString(QUrl::FullyEncoded);
        const std::optional<QStringList> parsed = _routeSegments(uri);
        if (!parsed) throw std::runtime_error("malformed path");
        const QStringList segments = *parsed;
        // The bare website address has no segments and is dropped here, before any waiting.
        if (segments.isEmpty()) co_return;
        co_await _waitForContext();

        const QString kind = segments.first();
        const QString second = segments.size() > 1 ? segments.at(1) : QString();
        // The id counts as missing both for "/video" and for "/video/", whose trailing slash gives
        // an empty second segment. Kinds that need an id then do nothing.
        const bool hasId = !second.isEmpty();
        if (kind == QLatin1String("video")) {
            if (hasId) co_await navigateToLoop(decodedAgain(second));
        } else if (kind == QLatin1String("character")) {
            if (hasId) co_await navigateToCharacterDetail(second);
        } else if (kind == QLatin1String("scenario")) {
            if (hasId) co_await navigateToScenarioDetail(second);
        } else if (kind == QLatin1String("music")) {
            if (hasId) co_await navigateToMusicDetail(second);
        } else if (kind == QLatin1String("assistant") || kind == QLatin1String("chat")) {
            co_await navigateToAssistant();
        } else if (kind == QLatin1String("journal")) {
            // A link with the kind alone means the journal itself; with an id it means one entry,
            // opened the same way as a post link.
            if (segments.size() == 1) {
                co_await navigateToJournalHome();
            } else if (hasId) {
                co_await navigateToJournalDetail(second);
            }
        } else if (kind == QLatin1String("p") || kind == QLatin1String("post") || kind == QLatin1String("feed")) {
            // Under "feed" these two words name pages and not posts, so they must be tested before
            // the id is looked up. Under "p" or "post" the same words are taken as ids.
            if (kind == QLatin1String("feed") && (second == QLatin1String("compose") || second == QLatin1String("trending"))) {
                if (isWebLink(uri)) openInBrowser(uri);
            } else if (hasId) {
                co_await navigateToJournalDetail(decodedAgain(second));
            }
        } else if (kind == QLatin1String("ref")) {
            // Has no screen in the application: the web form goes to the browser, and the
            // own-scheme form is ignored without the log line that unknown kinds get.
            if (isWebLink(uri)) openInBrowser(uri);
        } else if (kind == QLatin1String("profile")) {
            if (hasId) co_await navigateToProfile(decodedAgain(second));
        } else if (isWebLink(uri)) {
            // Website links of any other kind still open somewhere, as the browser gets the
            // complete original address.
            openInBrowser(uri);
        } else {
            line("Unknown app link path:") << kind;
        }
    } catch (const std::exception &error) {
        line("Error handling app link:") << error.what();
    }
}

void AppLinkHandler::openInBrowser(const QUrl &uri) {
    // No in-app web view on this platform: web links open in the default browser.
    if (!_hooks.openUrl(uri)) {
        line("Error launching URL in browser:") << uri.toString(QUrl::FullyEncoded);
    }
}

// The id is passed on as a page argument without a lookup, so an unknown loop is not noticed here.
QCoro::Task<> AppLinkHandler::navigateToLoop(QString id) {
    try {
        line("Navigating to loop:") << id;
        auto opened = platform::Navigator::instance().push(QString::fromLatin1(ReelsRoute),
                                                           QVariantMap{{QStringLiteral("loopId"), id}});
    } catch (const std::exception &error) {
        line("Error navigating to loop:") << error.what();
    }
    // Nothing is awaited in this method; the co_return is what makes it a coroutine, so that it
    // can return a Task.
    co_return;
}

// Hands over the payload in one of two ways. If the dashboard could be focused it stays as it is
// and receives the payload as an intent; otherwise a new dashboard page replaces the stack and
// gets the same map as its arguments. A key added to the payload must therefore be understood on
// both paths.
void AppLinkHandler::showOnDashboard(const QVariantMap &payload) {
    if (_hooks.focusTab(QStringLiteral("dashboard"))) {
        _hooks.sendDashboardIntent(payload);
        return;
    }
    auto opened = platform::Navigator::instance().replaceAll(QString::fromLatin1(DashboardRoute), payload, _hooks.appBindings);
}

QCoro::Task<> AppLinkHandler::navigateToCharacterDetail(QString id) {
    try {
        // The handler may be destroyed while the read is pending. The guard is tested right after
        // the await, before any member is used again.
        QPointer self(this);
        std::optional<QVariantMap> character;
        // Without a reader the optional stays empty and the link ends as "not found", the same as
        // a missing record.
        if (_content) character = co_await _content->fetchCharacterById(id);
        if (!self) co_return;
        if (!character) {
            line("Character not found:") << id;
            co_return;
        }
        // The whole record travels in the payload, not just its id.
        showOnDashboard({{QStringLiteral("openCharacterDrawer"), true}, {QStringLiteral("character"), *character}});
    } catch (const std::exception &error) {
        line("Error navigating to character detail:") << error.what();
    }
}

// Follows the same steps as navigateToCharacterDetail: guarded read, then the dashboard. Only the
// record and the payload keys differ.
QCoro::Task<> AppLinkHandler::navigateToScenarioDetail(QString id) {
    try {
        QPointer self(this);
        std::optional<QVariantMap> scenario;
        if (_content) scenario = co_await _content->fetchScenarioById(id);
        if (!self) co_return;
        if (!scenario) {
            line("Scenario not found:") << id;
            co_return;
        }
        showOnDashboard({{QStringLiteral("openScenarioDrawer"), true}, {QStringLiteral("scenario"), *scenario}});
    } catch (const std::exception &error) {
        line("Error navigating to scenario detail:") << error.what();
    }
}

QCoro::Task<> AppLinkHandler::navigateToMusicDetail(QString id) {
    try {
        // Unlike characters and scenarios, the song is not read first; only its id is sent, so an
        // unknown id still brings up the dashboard.
        showOnDashboard({{QStringLiteral("autoplayMusicId"), id}, {QStringLiteral("openFullScreenPlayer"), true}});
        line("Navigating to music on dashboard:") << id;
    } catch (const std::exception &error) {
        line("Error navigating to music detail:") << error.what();
    }
    co_return;
}

// Brings up the journal and only schedules the drawer, so the returned task completes about 500 ms
// before the drawer opens.
QCoro::Task<> AppLinkHandler::navigateToAssistant() {
    try {
        line("Opening AI assistant from deep link");
        if (!_hooks.focusTab(QStringLiteral("journal"))) {
            auto opened = platform::Navigator::instance().replaceAll(QString::fromLatin1(JournalRoute), {}, _hooks.appBindings);
        }
        // Let the journal settle before the drawer opens over it.
        QPointer self(this);
        platform::Clock::current().singleShot(AssistantDelay, [self] {
            if (!self) return;
            // Checked again because the stack may have emptied during the delay, and the drawer
            // needs a page to open over.
            if (self->_hooks.hasContext()) {
                self->_hooks.showAssistantDrawer();
            } else {
                line("No context available to show assistant drawer");
            }
        });
    } catch (const std::exception &error) {
        line("Error opening assistant from deep link:") << error.what();
    }
    co_return;
}

QCoro::Task<> AppLinkHandler::navigateToJournalHome() {
    line("Opening Journal home from deep link");
    try {
        if (!_hooks.focusTab(QStringLiteral("journal"))) {
            auto opened = platform::Navigator::instance().replaceAll(QString::fromLatin1(JournalRoute), {}, _hooks.appBindings);
        }
    } catch (const std::exception &error) {
        line("Error opening journal home from deep link:") << error.what();
        // If the journal cannot be opened, the home page is pushed as a last resort. A failure of
        // that push is swallowed, so this method does not throw to its caller.
        try {
            auto opened = platform::Navigator::instance().push(QString::fromLatin1(HomeRoute));
        } catch (...) {
        }
    }
    co_return;
}

QCoro::Task<> AppLinkHandler::navigateToJournalDetail(QString id) {
    try {
        QPointer self(this);
        std::optional<QVariantMap> entry;
        if (_content) entry = co_await _content->fetchJournalEntryById(id);
        if (!self) co_return;
        if (!entry) {
            line("Journal entry not found:") << id;
            co_return;
        }
        // A missing, null or empty "videoUrl" reads as an empty string and selects the entry page;
        // any other text selects the video player. Both pages receive the full entry.
        const bool video = !entry->value(QStringLiteral("videoUrl")).toString().isEmpty();
        auto opened = platform::Navigator::instance().push(
            QString::fromLatin1(video ? FeedVideoPlayerRoute : JournalEntryRoute), QVariantMap{{QStringLiteral("entry"), *entry}});
    } catch (const std::exception &error) {
        line("Error navigating to journal detail:") << error.what();
    }
}

// Pushes over the current page, so the stack below is kept. The id is not looked up first.
QCoro::Task<> AppLinkHandler::navigateToProfile(QString id) {
    try {
        line("Navigating to profile:") << id;
        auto opened = platform::Navigator::instance().push(QString::fromLatin1(ProfileRoute),
                                                           QVariantMap{{QStringLiteral("avatarId"), id}});
    } catch (const std::exception &error) {
        line("Error navigating to profile:") << error.what();
    }
    co_return;
}

} // namespace qh
