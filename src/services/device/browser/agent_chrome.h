#pragma once
#include <QHash>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <QByteArray>
#include <chrono>
#include <qcorotask.h>
#include "platform/async/serial_chain.h"
#include "platform/async/shared_task.h"
#include "platform/json.h"
#include "services/device/browser/browser_handoff_cookie.h"

class QProcess;

namespace qh {

namespace platform::browser {
struct DevToolsTarget;
class DevToolsChannel;
class DevToolsPipe;
class DevToolsRelay;
}

// Where one editor operation runs: the agent's own browser (its pipe), or BrowserOS on its
// DevTools port, in one of its profiles (a browser context; empty is the default one).
struct EditorHost {
    std::optional<int> port;
    QString profileContext;

    bool onBrowserOs() const { return port.has_value(); }
};

// A failure of the agent browser or of its editor tabs that the answer names as a bad state
// (its message as it is); time-outs and socket failures pass as plain DevTools errors.
class AgentChromeStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The agent's own Chromium-family browser on this computer: started by the app with a profile
// of its own and the keep-running flags, and driven over its DevTools pipe, which only this
// process holds (no DevTools port: nothing else on the computer can drive it). It lives as long
// as the app. The helpers the app starts reach it through the app's token-guarded relay. Keeps
// the web app's editors in its tabs (remembered in a tab memory file) and, when BrowserOS is
// ready, in BrowserOS. One per process (a permanent registry entry); tests make their own.
class AgentChrome {
public:
    AgentChrome();
    virtual ~AgentChrome();
    AgentChrome(const AgentChrome &) = delete;
    AgentChrome &operator=(const AgentChrome &) = delete;

    // The registered one, made at first use.
    static std::shared_ptr<AgentChrome> shared();
    static std::shared_ptr<AgentChrome> instance() { return shared(); }

    // ---- the browser process
    // The address of the app's relay to the running agent browser (its token is relayToken()),
    // starting the browser when needed; none when no browser program is installed, it could not
    // be started or it did not answer in time. Callers that ask while an ensure runs share it.
    QCoro::Task<std::optional<QString>> ensureRunning();
    // Whether the browser this app started still answers on its pipe.
    QCoro::Task<bool> isRunning();
    // Ends the browser this app started (it asks it to quit, then kills it); a later
    // ensureRunning starts it again.
    void stop();
    // Ends it and removes its profile (sign-ins, cookies, history): for an account that is gone.
    void eraseProfile();
    // The app's own connection to the running browser, or null.
    platform::browser::DevToolsChannel *channel() const;
    // What a helper shows the relay (in its environment, never on a command line): one per
    // app start, so a helper keeps it across browser restarts.
    QByteArray relayToken() const { return _relayToken; }
    // The relay's address while the browser runs, else empty.
    QString relayAddress() const;
    // The browser process's id, 0 while none runs.
    qint64 processId() const;
    // Why the last ensureRunning gave no browser, in words for the person with a way forward
    // (no browser found, the browser's first error line); empty after a start.
    QString startProblem() const { return _startProblem; }
    // True once this app started the browser with the keep-running flags; none before.
    std::optional<bool> keepAlive() const { return _keepAlive; }

    // A page of the web app that an editor is working in (false for anything else).
    static bool isEditorWorkUrl(const QString &url);
    // True for an address on the website's origin whose path is neither "/ai" nor under "/ai/".
    static bool isSignInWall(const QString &address);
    static QString findBrowserProgram();
    // The display name of that program ("" when there is none).
    static QString browserName();
    // The agent browser's profile folder under the product folder, made when missing.
    static QString profileDirectory();
    // The keep-running flags, in the order they are given to the browser.
    static QStringList keepRunningFlags();
    // Everything the browser is started with, the program's own arguments excluded.
    QStringList launchArguments() const;

    // ---- editor tabs
    struct EditorTabRequest {
        // The editor address, with a sign-in fragment when a handoff came with it.
        QString address;
        QString avatarName;
        std::optional<BrowserHandoff> handoff;
        // The editor window identity: the scope the tab is remembered under.
        QString identity;
        bool newDocument = false;
        // Navigate an existing tab to the address.
        bool refresh = false;
        QString groupTitle;
        // Bring the tab forward (a new one opens in sight).
        bool activate = false;
    };
    // Finds (or makes) the tab of the request, navigates it when asked, and remembers it:
    // {"ok": true, "browser_tab_id", "url", "reused", "browser", window facts, "keep_alive",
    // "browser_warning"}, or {"ok": false, "error"}. One at a time, in call order.
    virtual QCoro::Task<Json> ensureEditorTab(EditorTabRequest request);
    // The tab now shows the document's own address: a later open of the request finds it.
    // Queued like ensureEditorTab; throws when the tab memory cannot be written.
    virtual QCoro::Task<> bindEditorDocument(QString browser, QString tabId, QString documentUrl, QString identity,
                                             QString openedUrl);
    // Closes every tab of that editor document in both browsers:
    // {"ok", "closed", "error"/"browseros_error" when a part failed}. Never throws.
    virtual QCoro::Task<Json> closeEditorTabs(QString editorAddress);
    // {"url", "title"} of the tab, or none when it is gone.
    virtual QCoro::Task<std::optional<Json>> describeTarget(QString tabId, QString browser);
    // Brings the BrowserOS tab of the document forward; nothing on the agent's own browser.
    virtual QCoro::Task<> bringToFront(QString docId, QString editor);

    // ---- which browser runs (the browser table until set)
    // A program to start in place of the table's (tests).
    QString program;
    // Arguments added after the browser's own when this starts it (tests: --no-sandbox).
    QStringList extraArguments;
    // How long a browser this started may sit idle without answering on its pipe before the
    // start is given up. The time it spends working on its start does not count.
    std::chrono::milliseconds launchIdleLimit = std::chrono::seconds(30);
    // BrowserOS's DevTools port when it is ready; unset asks the registered editor services.
    std::function<QCoro::Task<std::optional<int>>()> browserOsPort;

    // ---- DevTools operations: on BrowserOS's port, or the agent browser's pipe without one
    // BrowserOS's browser-level socket, or the agent browser's relay while it runs.
    QCoro::Task<std::optional<QString>> _cdpUrl(EditorHost host = {});
    // The "page" targets, or none when the list could not be read.
    QCoro::Task<std::optional<QList<platform::browser::DevToolsTarget>>> _pages(EditorHost host = {});
    // The "page" targets; throws when the browser does not answer, a bad state when it refuses.
    QCoro::Task<QList<platform::browser::DevToolsTarget>> _inspect(EditorHost host);
    // One browser-level command; throws AgentChromeStateError or a DevTools error.
    QCoro::Task<Json> _browserCommand(EditorHost host, QString method, Json params);
    // One command on a page; throws a DevTools error (a refusal as DevToolsRefusal).
    QCoro::Task<Json> _pageCommand(EditorHost host, platform::browser::DevToolsTarget page, QString method, Json params);
    // Closes the page; throws when the browser does not answer.
    QCoro::Task<> _closePage(EditorHost host, QString targetId);
    QCoro::Task<> _activate(EditorHost host, QString targetId);
    // Page target id → browser context id; empty on any failure.
    QCoro::Task<QHash<QString, QString>> _pageContexts(EditorHost host);
    // A page in a new background window; its target id ("" when none was given).
    QCoro::Task<QString> _openOutOfSight(EditorHost host, QString url);
    QCoro::Task<> _ensureHomeWindow();
    // The tab memory file of the host.
    static QString _memoryFile(const EditorHost &host);
    // Plants the handoff's nonce as its cookie for the URL's origin; never fails.
    QCoro::Task<> _setHandoffCookie(EditorHost host, QString url, BrowserHandoff handoff, QString browserContextId = {});
    // The host of that name: BrowserOS when asked for by name and ready, else the agent's own.
    QCoro::Task<EditorHost> _inHost(QString hostName);

    // The request key of a URL (without what follows "#") under a scope.
    static QString _requestKey(const QString &url, const QString &scope);
    // A URL as the memory stores it: everything after the first "#" dropped.
    static QString _normalisedUrl(const QString &url);

private:
    QCoro::Task<std::optional<QString>> _ensure();
    // An older version's browser can still hold the profile (started on a DevTools port): a
    // new start would hand itself to that one and exit, so it is ended first.
    QCoro::Task<> _freeProfile(QString profile);
    void _stopBrowser();
    QCoro::Task<std::optional<int>> _browserOsReadyPort();
    QCoro::Task<EditorHost> _editorHostFor(const QString &url, const QString &avatarName);

    QCoro::Task<Json> _ensureEditorTab(EditorTabRequest request);
    QCoro::Task<Json> _ensureEditorTabIn(EditorHost host, EditorTabRequest request);
    QCoro::Task<> _bindEditorDocument(QString browser, QString tabId, QString documentUrl, QString identity,
                                      QString openedUrl);
    QCoro::Task<Json> _closeManagedEditorTabs(QString editorAddress);
    QCoro::Task<Json> _closeOwnBrowserOsEditors(EditorHost host, QString editorAddress);
    QCoro::Task<std::optional<Json>> _describeIn(EditorHost host, QString tabId);
    QCoro::Task<std::optional<Json>> _windowFacts(EditorHost host, QString tabId);
    // Plants the cookie again in a found BrowserOS tab's own context when it is another one.
    QCoro::Task<> _handoffCookieForTab(EditorHost host, QString tabId, BrowserHandoff handoff, QString url);
    // Opens a BrowserOS editor beside a live tab of its group (or of the avatar's profile) and
    // labels it; else out of sight. {"id", "url", "group", "groupId"}.
    QCoro::Task<Json> _openInEpisodeWindow(EditorHost host, QString target, QString groupTitle, Json memory);
    // The new tab opened from the anchor's page, or "" when none showed up.
    QCoro::Task<QString> _openBeside(EditorHost host, QString anchorId, QString url, QSet<QString> liveBefore);
    QCoro::Task<> _navigateTarget(EditorHost host, const platform::browser::DevToolsTarget &tab, QString url);
    QCoro::Task<bool> _originReachable(QString url);
    QCoro::Task<QString> _createEditorTarget(QString url, bool activate);

    // Why a browser this started gave no answer: it exited (its first error line) or stayed
    // silent.
    QString _launchProblem(const QString &errorFile, const QString &name) const;
    std::unique_ptr<QProcess> _process;
    std::unique_ptr<platform::browser::DevToolsPipe> _pipe;
    std::unique_ptr<platform::browser::DevToolsRelay> _relay;
    const QByteArray _relayToken;
    std::optional<bool> _keepAlive;
    QString _startProblem;
    platform::SharedTask<std::optional<QString>> _ensuring;
    platform::SerialChain _editorQueue;
    QMetaObject::Connection _quit;
};

} // namespace qh
