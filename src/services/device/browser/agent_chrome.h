#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/serial_chain.h"
#include "platform/json.h"
#include "services/device/browser/browser_handoff_cookie.h"

class QProcess;

namespace qh {

// The agent's own Chromium on this computer, driven over its DevTools endpoint: the editor
// tabs it keeps for the agent, one per editor window. One per process (a permanent registry
// entry); tab operations run one at a time. Tests make their own, or a subclass.
// Still lacks: BrowserOS, profile windows and tab groups, the tab memory file and the handoff cookie.
class AgentChrome {
public:
    AgentChrome();
    virtual ~AgentChrome();
    AgentChrome(const AgentChrome &) = delete;
    AgentChrome &operator=(const AgentChrome &) = delete;

    // The registered one, made at first use.
    static std::shared_ptr<AgentChrome> shared();

    struct EditorTabRequest {
        // The editor address, with a sign-in fragment when a handoff came with it.
        QString address;
        QString avatarName;
        std::optional<BrowserHandoff> handoff;
        // The editor window identity: one managed tab each.
        QString identity;
        bool newDocument = false;
        // Navigate an existing tab to the address.
        bool refresh = false;
        QString groupTitle;
    };
    // Finds (or makes) the tab of the window, navigates it when asked, and remembers it:
    // {"ok": true, "browser_tab_id", "url" (the address without its fragment), "reused",
    // "browser"}, or {"ok": false, "error"}.
    virtual QCoro::Task<Json> ensureEditorTab(EditorTabRequest request);
    // The tab now shows the document's own address: a later open of the document finds it.
    virtual QCoro::Task<> bindEditorDocument(QString browser, QString tabId, QString documentUrl, QString identity,
                                             QString openedUrl);
    // Closes the managed tabs of that editor: {"ok", "closed", "error" when it failed}.
    // Nothing running counts as success with nothing closed.
    virtual QCoro::Task<Json> closeEditorTabs(QString editorAddress);
    // {"url", "title"} of the tab, or none when it is gone.
    virtual QCoro::Task<std::optional<Json>> describeTarget(QString tabId, QString browser);

    // True for an address on the website's origin whose path is neither "/ai" nor under "/ai/".
    static bool isSignInWall(const QString &address);

    // ---- where the browser runs
    // The DevTools port; the configured one until set.
    int port() const { return _port; }
    void setPort(int port) { _port = port; }
    // Arguments added to the browser's own when this starts it (tests: headless).
    QStringList extraArguments;
    // Whether the DevTools endpoint answers.
    QCoro::Task<bool> isRunning();
    // Starts the browser when it is not running: the first Chromium-family program found,
    // on the profile folder under the product folder. False when none could be started.
    QCoro::Task<bool> ensureRunning();
    // Starts a browser on port 0 with the profile folder and learns the port it chose; the
    // process belongs to this object and ends with it. False when it did not come up.
    QCoro::Task<bool> launch(QString program, QString profileDir);

    // The first Chromium-family program installed, or "".
    static QString findBrowserProgram();

private:
    QCoro::Task<Json> _ensureEditorTab(EditorTabRequest request);
    QCoro::Task<Json> _closeEditorTabs(QString editorAddress);

    struct ManagedTab {
        QString identity;
        // What it was opened on, without the fragment; then the document it shows.
        QString url;
    };
    int _port;
    platform::SerialChain _tabs;
    // Tab id → what it is for; identity → tab id.
    QHash<QString, ManagedTab> _managed;
    QHash<QString, QString> _byIdentity;
    std::unique_ptr<QProcess> _process;
};

} // namespace qh
