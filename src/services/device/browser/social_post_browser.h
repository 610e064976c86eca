#pragma once
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <map>
#include <set>
#include <qcorotask.h>
#include "platform/async/serial_chain.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"
#include "services/device/browser/post_outcomes.h"
#include <QStringList>

namespace qh {

struct PostingServices;

// The browser that posts to the social platforms for the person. One per process (a permanent
// registry entry); every job
// that drives its pages runs on one chain, one at a time, in call order. UI thread only.
// Lanes, tab listings (the agent browser's pages, or BrowserOS's "tabs" tool in the lane), the
// clean-up of a job's tabs and the sign-in wall test live in social_post_lanes.cpp.
class SocialPostBrowser {
public:
    // Tabs that a stuck run left open so that the agent can finish the step by hand: the lane's
    // avatar, its avatar id, and the tabs that were open before that run (kept open afterwards).
    struct LeftOpen {
        QString avatar;
        QString avatarId;
        std::set<qint64> tabIdsBefore;
    };

    // Closes the lane's tabs that are not in the given set; gives how many were closed.
    using CloseTabs = std::function<QCoro::Task<int>(std::set<qint64> tabIdsBefore, QString avatar, QString avatarId)>;

    static SocialPostBrowser &instance();

    // The lane key of an avatar: "post" for the person's own, "post:" + avatar otherwise.
    static QString _laneOf(const QString &avatar);

    // One tab of a lane: whether it is the lane's own (false: one of the person's), and its URL.
    struct Tab {
        bool mine = true;
        QString url;
    };
    // Tab id → tab, in id order.
    using TabListing = std::map<qint64, Tab>;
    // A page of the agent browser: the id made of its target id's first 8 hex digits.
    struct ChromePage {
        qint64 id = 0;
        QString targetId;
        QString url;
    };

    const std::optional<LeftOpen> &leftOpen() const { return _leftOpen; }
    void setLeftOpen(std::optional<LeftOpen> leftOpen) { _leftOpen = std::move(leftOpen); }
    // The lane the stuck run left open, or none.
    std::optional<QString> leftOpenLane() const;

    // Closes the posting tabs (about:blank or a page of the posting platforms) that are not in
    // the given set: all of the agent browser's, and on BrowserOS the lane's own plus the person's
    // on a site the lane has shown. Counts what was closed; never reports a failure.
    QCoro::Task<int> closeTabsOpenedSince(std::set<qint64> tabIdsBefore, QString avatar, QString avatarId);
    // Replaces the clean-up (tests); nullptr puts back the real one.
    void setCloseTabsOpenedSinceForTesting(CloseTabs closeTabs);

    // Closes what a stuck run left open, after every job already on the chain; finishes at once
    // when nothing is left open.
    QCoro::Task<> closeLeftOpen();
    // Forgets the left-open lane and closes its tabs; a failure to close is logged, not passed on.
    QCoro::Task<> _closeLeftOpenNow();

    // Opens the six platforms' sign-in pages for the person in the posting browser (for BrowserOS
    // in the avatar's profile): {"ok", "browser"} and, on failure, "error".
    QCoro::Task<Json> openSignInPages(QString avatar);
    static const QStringList &signInPages();

    // ---- choice of browser
    // Only QUARNHOLD_POSTING_BROWSER=chrome, exactly, forces the agent browser.
    static bool _chromeForced();
    // The BrowserOS MCP app's key, or none (also when the agent browser is forced).
    QCoro::Task<std::optional<QString>> _browserOsKey();

    // ---- tabs
    // The agent browser's pages (type "page" only), in the endpoint's order; empty on any failure.
    QCoro::Task<QList<ChromePage>> _chromePages();
    // The tabs of a lane: the avatar's when given, else the current job's.
    QCoro::Task<TabListing> _tabs(std::optional<QString> avatar = std::nullopt, QString avatarId = {});
    // Reads BrowserOS's tab listing text ("Your … tabs:" / "User … tabs:" sections of "[id] url").
    static TabListing _parseTabListing(const QString &text);
    // The id of a DevTools target id: its first 8 characters as hex; none when it has no such.
    static std::optional<qint64> _pageIdOf(const QString &targetId);

    // ---- platforms
    static const QStringList &platformKeys();
    static QString _label(const QString &platform);
    // The last two labels of the URL's host ("" without a host).
    static QString _site(const QString &url);
    // about:blank or a page of a posting platform: a tab a job may close.
    static bool _isSocialTab(const QString &url);
    // The platform whose sign-in wall the URL is, or none.
    static std::optional<QString> _signInWallOf(const QString &url);
    static QString _signInPatternOf(const QString &platform);
    // The sign-in page opened for the person; "" for another key.
    static QString _signInAddress(const QString &platform);
    static QStringList _signInCookies(const QString &platform);
    static QStringList _cookieDomains(const QString &platform);
    // The saved sign-in's key: the platform + ":#browser".
    static QString _sessionKey(const QString &platform) { return platform + QStringLiteral(":#browser"); }
    // A step that ran into a sign-in wall: the platform of the wall (its error says signed out,
    // or a new tab of the lane's own shows a platform's sign-in page), else none.
    QCoro::Task<std::optional<QString>> _signInWall(Json stepResult, QString platform, std::set<qint64> tabIdsBefore);

    // ---- DevTools scripts through Node
    // Runs the body of an async function in the product's Node against the browser-level DevTools
    // address, with `input` on stdin when given; answers like an MCP tool:
    // {"ok": true, "result": {"structuredContent": the printed object}} or {"ok": false, "error"}.
    // Never throws; a run is stopped after 45 s.
    QCoro::Task<Json> _runCdp(QString cdpUrl, QString script, std::optional<Json> input = std::nullopt);
    // "<subject> needs the Node.js that comes with Quarnhold, and it is missing …".
    static QString _missingNodeText(const QString &subject);
    // The runtime module's text, read from the app's assets on first use.
    std::optional<QString> _runtimeSource;
    // Where Node is: NodeRuntime's, unless a test points it elsewhere.
    void setNodeProgramForTesting(std::function<QCoro::Task<std::optional<QString>>()> find) { _nodeProgram = std::move(find); }
    std::function<QCoro::Task<std::optional<QString>>()> _nodeProgram;

    // ---- posting one post
    using Progress = std::function<void(const Json &progress)>;
    // The browser of one job: BrowserOS's MCP app, or the agent browser's DevTools address.
    struct Backend {
        std::optional<QString> appKey;
        std::optional<QString> cdpUrl;
        QString label;
        bool onBrowserOs() const { return appKey.has_value(); }
    };
    QCoro::Task<std::optional<Backend>> _backend();
    // Which browser posts from this computer, without starting anything: "browseros",
    // "browseros-off" (installed but not connected: nothing posts) or "chrome"; none when none.
    struct PostingBrowser {
        QString kind;
        QString label;
        bool operator==(const PostingBrowser &) const = default;
    };
    QCoro::Task<std::optional<PostingBrowser>> postingBrowser();
    // Whether posts to these platforms can go out from here: always on BrowserOS; on the agent
    // browser only when each platform has a saved browser sign-in.
    QCoro::Task<bool> canPost(QStringList platforms);
    static QString _noBrowserReason();
    static QString avatarOf(const Json &arguments);
    static QString avatarIdOf(const Json &arguments);
    QCoro::Task<std::set<qint64>> openTabIds(QString avatar, QString avatarId);

    // Posts one approved post on its platform after every job already on the chain; every
    // failure comes back as a map.
    QCoro::Task<Json> post(Json arguments, Progress onProgress = {});
    QCoro::Task<Json> _post(Json arguments, Progress onProgress);

    // The account check: whether the post shows on the account (from `since` on), by the
    // platform's check routine, after every job already on the chain. A post found there is
    // recorded in the ledger. Never throws: any failure is "could not look".
    QCoro::Task<PostOutcomes::Check> findPosted(Json arguments, platform::Timestamp since);
    QCoro::Task<PostOutcomes::Check> _findPosted(Json arguments, platform::Timestamp since);

    // ---- other routines by name (the LinkedIn sponsoring steps)
    struct RoutineOptions {
        // Shown for the routine; its name when empty.
        QString label;
        // The platform whose sign-in the routine needs; empty watches and saves none.
        QString platform;
        // Step name → words for the person; unset keeps the step's name.
        std::function<QString(const QString &step)> stepWords;
    };
    // Runs a routine of the routines file step by step after every job already on the chain,
    // with retries, sign-in recovery, tab clean-up and progress; never throws.
    QCoro::Task<Json> runRoutine(QString routine, Json routineArguments, QString avatar, QString avatarId,
                                 Progress onProgress, RoutineOptions options = {});
    QCoro::Task<Json> _runRoutine(QString routine, Json a, QString avatar, QString avatarId, Progress onProgress,
                                  QString label, QString platform);
    // Adds the sites of the lane's own BrowserOS tabs to the sites its clean-up may close.
    QCoro::Task<> _noteAgentSites();

    // What the posting tools get from here: the guard and attempts of the ledger, and the avatar
    // of a post.
    static struct PostingServices postingServices();

    // ---- routines and their steps
    // The routines source in use: a signed download newer than the shipped one, else the one
    // shipped in the app's assets. A download is tried at most once an hour.
    QCoro::Task<QString> _routines();
    std::optional<QString> _shippedSource;
    std::optional<QString> _downloadedSource;
    int _downloadedVersion = 0;
    platform::Timestamp _lastFetch;
    // Where the routines file is fetched from; unset: the product's public file storage (tests
    // point it elsewhere). Only https, or http to this computer, is fetched.
    std::optional<QString> _routinesUrl;
    // The key downloads are checked against; unset: SocialRoutinesTrust::publicKey().
    std::optional<QByteArray> _routinesKey;
    QCoro::Task<> _fetchRoutines();
    static int versionOf(const QString &source);
    struct StepList {
        std::optional<QString> error;
        QStringList names;
    };
    QCoro::Task<StepList> _steps(Backend backend, QString source, QString routine);
    // The script of one step: the whole source, A and S, and the call of step `index`.
    static QString _stepScript(const QString &source, const QString &routine, int index, const Json &a, const Json &s);
    // One script run in the job's browser; BrowserOS calls are capped at 30 s a step.
    QCoro::Task<Json> _run(Backend backend, QString script, bool capped = true);
    static std::optional<Json> _structured(const Json &raw);
    static Json _stepValue(const Json &raw);
    static bool _pageGone(const QString &error);
    // BrowserOS runs on its profile picker / is rebuilding its browser link / cannot be reached.
    static bool _browserOsNoWindow(const QString &failure);
    static bool _browserOsLinkLost(const QString &failure);
    static bool _browserOsDown(const QString &failure);
    // How long a BrowserOS step is asked again while BrowserOS does not answer, and the first
    // wait between calls (doubled up to eight times it; tests shorten both).
    std::chrono::milliseconds _browserOsPatience{150'000};
    std::chrono::milliseconds _browserOsFirstWait{2000};
    // How long a failing BrowserOS step waits before BrowserOS is asked to start (tests shorten it).
    std::chrono::milliseconds _browserOsStartAfter{10'000};
    // Time between repeats of a step that asked to be run again (tests shorten it).
    std::chrono::milliseconds _retryWait{3000};

    // ---- the browser's own sign-in per platform
    // Saved cookie lists by key: AccountSessions' store (tests put their own).
    struct SessionStore {
        std::function<QCoro::Task<>(QString key, Json cookies)> store;
        std::function<QCoro::Task<std::optional<Json>>(QString key)> load;
    };
    SessionStore sessions;
    // An account's own window for an isolated post (AccountSessions' openPage and save; tests
    // put their own).
    struct AccountPages {
        std::function<QCoro::Task<Json>(QString platform, QString account)> open;
        std::function<QCoro::Task<>(QString platform, QString account)> save;
    };
    AccountPages accountPages;
    // Whether a post runs in a saved account session's own browser context.
    static bool _usesAccountSession(const Json &arguments, bool onBrowserOs);
    QCoro::Task<> _saveSession(Backend backend, QString platform);
    QCoro::Task<bool> _restoreSession(Backend backend, QString platform);
    QCoro::Task<> _showSignIn(Backend backend, QString platform);
    // Opens the pages for the person (the sign-in page reused when `reuse` matches an open one).
    QCoro::Task<bool> _openForPerson(Backend backend, QStringList urls, QString avatar, bool front = false,
                                     std::optional<QString> reuse = std::nullopt);

    // The avatar of the job in progress ("" is the default lane).
    QString _laneAvatar;
    // Sites the lane's own BrowserOS tabs have shown in posting jobs; only grows.
    std::set<QString> _agentSites;
    // Points an avatar's lane at its BrowserOS profile: none when the lane is ready, else the
    // refusal. Never posts from a profile that merely might be the avatar's.
    QCoro::Task<std::optional<QString>> _useProfile(QString appKey, QString avatar, QString avatarId = {});
    struct ProfileChoice {
        std::optional<QString> profile;
        std::optional<QString> refusal;
    };
    // The profile a lane's avatar posts from; `profileNames` none when BrowserOS did not answer.
    static ProfileChoice postingProfile(const QString &avatar, const std::optional<QStringList> &profileNames,
                                        const QString &avatarId, const QStringList &ownAvatarNames);

    // The chain of page jobs (posts, routine runs, clean-ups).
    platform::SerialChain &_serial() { return _chain; }

private:
    SocialPostBrowser() = default;

    platform::SerialChain _chain;
    std::optional<LeftOpen> _leftOpen;
    CloseTabs _closeTabs;

    QCoro::Task<int> _closeTabsNow(std::set<qint64> tabIdsBefore, QString avatar, QString avatarId);
};

} // namespace qh
