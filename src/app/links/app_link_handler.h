#pragma once
#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

namespace qh::platform {
class Navigator;
class Registry;
}

namespace qh {

class AppLinkContent;

// Routes the app links that AppLinkService publishes, each to the screen it names: the reels
// feed, a story's drawer or a song on the dashboard, the agent chat drawer, the journal or
// one of its entries, a profile; web links of kinds it does not open go to the browser. It is
// the only router, so every link opens its screen once.
class AppLinkHandler : public QObject {
    Q_OBJECT
public:
    // Screens the links open that have no route of their own yet get these names; a name no
    // screen has claimed opens the navigator's placeholder page.
    static constexpr const char *ReelsRoute = "/reels";
    static constexpr const char *ProfileRoute = "/profile";
    static constexpr const char *DashboardRoute = "/dashboard";
    static constexpr const char *JournalRoute = "/journal";
    static constexpr const char *HomeRoute = "/home";
    static constexpr const char *FeedVideoPlayerRoute = "/feed-video-player";
    // The page of one feed post (a link's entry, read from the feed posts, else the journals).
    static constexpr const char *JournalEntryRoute = "/feed-post";

    static constexpr std::chrono::milliseconds ContextPoll{200};
    static constexpr int ContextPolls = 20;
    static constexpr std::chrono::milliseconds AssistantDelay{500};

    // What the routing needs from its neighbours; each has a default.
    struct Hooks {
        // The navigator has a page to act on (default: its stack is not empty).
        std::function<bool()> hasContext;
        // MainTabShell::focusTab (never mounted on the desktop: false).
        std::function<bool(const QString &tab)> focusTab;
        // dashboardIntent().send.
        std::function<void(const QVariantMap &payload)> sendDashboardIntent;
        // Opens the agent chat drawer over the current screen.
        std::function<void()> showAssistantDrawer;
        // Opens a web link in the browser; false when it could not.
        std::function<bool(const QUrl &url)> openUrl;
        // The application's bindings, run with every whole-stack replacement.
        std::function<void(platform::Registry &)> appBindings;
    };

    static AppLinkHandler &instance();

    void setHooks(Hooks hooks);
    // The reader of characters, scenarios and entries; without one, such links find nothing.
    void setContent(std::shared_ptr<AppLinkContent> content);

    // Starts the link service and routes every link it publishes, the launching one included.
    // Called once by start-up; later calls do nothing.
    QCoro::Task<> initialize();

    // Routes one link; never throws.
    QCoro::Task<> handleAppLink(QUrl uri);

    // The segments the routing reads (see AppLinkUri::routeSegments).
    static std::optional<QStringList> _routeSegments(const QUrl &uri);
    // Completes when the navigator has a page, or after 20 checks 200 ms apart.
    QCoro::Task<> _waitForContext();

    QCoro::Task<> navigateToLoop(QString id);
    QCoro::Task<> navigateToCharacterDetail(QString id);
    QCoro::Task<> navigateToScenarioDetail(QString id);
    QCoro::Task<> navigateToMusicDetail(QString id);
    QCoro::Task<> navigateToAssistant();
    QCoro::Task<> navigateToJournalHome();
    QCoro::Task<> navigateToJournalDetail(QString id);
    QCoro::Task<> navigateToProfile(QString id);

    // Adds a placeholder route for each name above that the navigator cannot resolve yet.
    static void ensureRoutes(platform::Navigator &navigator);
    // The app's own ways out, each filled.
    static Hooks defaultHooks();

private:
    AppLinkHandler();
    void openInBrowser(const QUrl &uri);
    void showOnDashboard(const QVariantMap &payload);

    Hooks _hooks;
    std::shared_ptr<AppLinkContent> _content;
    QMetaObject::Connection _subscription;
    bool _initialized = false;
};

} // namespace qh
