#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>
#include "platform/async/serial_chain.h"
#include "platform/async/shared_task.h"
#include "platform/json.h"
#include "services/device/browser/browser_handoff_cookie.h"

namespace qh {

namespace platform::browser {
struct DevToolsTarget;
}

// Where one editor operation runs: the agent's own browser (no port), or BrowserOS on its
// DevTools port, in one of its profiles (a browser context; empty is the default one).
struct EditorHost {
    std::optional<int> port;
    QString profileContext;

    bool onBrowserOs() const { return port.has_value(); }
};

// A failure of the agent browser or of its editor tabs that the answer names as a bad state
// ("Bad state: " + message); time-outs and socket failures pass as plain DevTools errors.
class AgentChromeStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The agent's own Chromium-family browser on this computer: started detached on its fixed
// DevTools port with a profile of its own and the keep-running flags, found again on the port
// after the app restarts, and driven over the DevTools endpoint. Keeps the web app's editors
// in its tabs (remembered in a tab memory file) and, when BrowserOS is ready, in BrowserOS.
// One per process (a permanent registry entry); tests make their own, or a subclass.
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
    // The browser-level DevTools WebSocket address of a running agent browser, starting it
    // when needed; none when no browser program is installed, it could not be started or it
    // did not answer in time. Callers that ask while an ensure runs share it.
    QCoro::Task<std::optional<QString>> ensureRunning();
    // Whether the version endpoint answers with a WebSocket address.
    QCoro::Task<bool> isRunning();
    // Why the last ensureRunning gave no browser, in words for the person with a way forward
    // (no browser found, the port taken, the browser's first error line); empty after a start.
    QString startProblem() const { return _startProblem; }
    // The named browser (QUARNHOLD_AGENT_BROWSER) when it can run, else the table's first.
    // True: started by this app with the keep-running flags. False: another browser was kept
    // on the port. None: not known yet.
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

    // ---- where the browser runs (the configured port and the browser table until set)
    int port() const { return _port; }
    void setPort(int port) { _port = port; }
    // A program to start in place of the table's (tests).
    QString program;
    // Arguments added after the browser's own when this starts it (tests: --no-sandbox).
    QStringList extraArguments;
    // BrowserOS's DevTools port when it is ready; unset asks the registered editor services.
    std::function<QCoro::Task<std::optional<int>>()> browserOsPort;

    // ---- endpoint operations, on the host's port (the agent browser's without one)
    QCoro::Task<std::optional<QString>> _cdpUrl(EditorHost host = {});
    // The "page" targets, or none when the list could not be read.
    QCoro::Task<std::optional<QList<platform::browser::DevToolsTarget>>> _pages(EditorHost host = {});
    // One browser-level command; throws AgentChromeStateError or a DevTools error.
    QCoro::Task<Json> _browserCommand(EditorHost host, QString method, Json params);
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
    static bool _isIdlePage(const QString &url);
    bool _launchedWithKeepAlive(const QString &browserUrl) const;

private:
    QCoro::Task<std::optional<QString>> _ensure();
    QCoro::Task<bool> _closeForRelaunch();
    void _recordLaunch(const QString &browserUrl) const;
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
    QCoro::Task<> _navigateTarget(const platform::browser::DevToolsTarget &tab, QString url);
    QCoro::Task<bool> _originReachable(QString url);
    QCoro::Task<QString> _createEditorTarget(QString url, bool activate);

    // Why a browser this started gave no DevTools port: it exited (its first error line) or
    // stayed silent.
    QString _launchProblem(qint64 pid, const QString &errorFile, const QString &name) const;
    int _port;
    std::optional<bool> _keepAlive;
    QString _startProblem;
    platform::SharedTask<std::optional<QString>> _ensuring;
    platform::SerialChain _editorQueue;
};

} // namespace qh
