#include "services/device/browser/agent_chrome.h"
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QUrlQuery>
#include "base/config/env_config.h"
#include "core/quarnhold_paths.h"
#include "platform/browser/devtools.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"

namespace qh {

namespace {
using namespace std::chrono_literals;
using platform::browser::DevTools;
using platform::browser::DevToolsTarget;

int chromePortOf(const QUrl &url) { return url.port(url.scheme() == QLatin1String("http") ? 80 : 443); }

bool chromeSameOrigin(const QUrl &a, const QUrl &b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           chromePortOf(a) == chromePortOf(b);
}

QString chromeWithoutFragment(const QString &address) {
    return QUrl(address).adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

// A tab belongs to an editor when it shows the editor's page: same origin and path, and the
// same mode (the music editor is the studio page in music mode).
bool chromeShowsEditor(const QString &tabUrl, const QUrl &editor) {
    const QUrl tab(tabUrl);
    if (!chromeSameOrigin(tab, editor) || tab.path() != editor.path()) return false;
    return QUrlQuery(tab).queryItemValue(QStringLiteral("mode")) == QUrlQuery(editor).queryItemValue(QStringLiteral("mode"));
}

std::optional<DevToolsTarget> chromePageOf(const QList<DevToolsTarget> &targets, const QString &id) {
    for (const DevToolsTarget &t : targets)
        if (t.id == id && t.type == QLatin1String("page")) return t;
    return std::nullopt;
}

Json chromeTabFailure(const char *error) { return Json{{"ok", false}, {"error", error}}; }

// Editor pages keep working while their window is in the background or covered.
QStringList chromeKeepRenderingFlags() {
    return {QStringLiteral("--disable-background-timer-throttling"),
            QStringLiteral("--disable-backgrounding-occluded-windows"),
            QStringLiteral("--disable-renderer-backgrounding")};
}
} // namespace

AgentChrome::AgentChrome() : _port(EnvConfig::agentChromeDebugPort()) {}

AgentChrome::~AgentChrome() {
    if (_process && _process->state() != QProcess::NotRunning) {
        _process->terminate();
        if (!_process->waitForFinished(3000)) {
            _process->kill();
            _process->waitForFinished(3000);
        }
    }
}

std::shared_ptr<AgentChrome> AgentChrome::shared() {
    return platform::Registry::instance().obtain<AgentChrome>(platform::PutOptions{.permanent = true});
}

bool AgentChrome::isSignInWall(const QString &address) {
    const QUrl url(address);
    if (!url.isValid() || !chromeSameOrigin(url, QUrl(EnvConfig::websiteOrigin()))) return false;
    const QString path = url.path();
    return path != QLatin1String("/ai") && !path.startsWith(QStringLiteral("/ai/"));
}

QString AgentChrome::findBrowserProgram() {
    for (const char *name : {"google-chrome", "google-chrome-stable", "microsoft-edge", "brave-browser", "vivaldi",
                             "chromium"}) {
        const QFileInfo program(QStringLiteral("/usr/bin/") + QLatin1String(name));
        if (program.isExecutable()) return program.filePath();
    }
    return {};
}

QCoro::Task<bool> AgentChrome::isRunning() {
    DevTools devtools(_port);
    auto asking = devtools.version();
    co_return (co_await std::move(asking)).has_value();
}

QCoro::Task<bool> AgentChrome::ensureRunning() {
    auto checking = isRunning();
    if (co_await std::move(checking)) co_return true;
    const QString program = findBrowserProgram();
    if (program.isEmpty()) co_return false;
    const QString profile = QuarnholdPaths::root() + QStringLiteral("/.browser/") + EnvConfig::agentChromeProfileName();
    QDir().mkpath(profile);
    QStringList arguments{QStringLiteral("--remote-debugging-port=%1").arg(_port),
                          QStringLiteral("--user-data-dir=") + profile, QStringLiteral("--no-first-run"),
                          QStringLiteral("--no-default-browser-check")};
    arguments << chromeKeepRenderingFlags() << extraArguments;
    // The agent's browser outlives the app: it keeps the agent's sign-ins and tabs.
    if (!QProcess::startDetached(program, arguments)) co_return false;
    for (int i = 0; i < 40; ++i) {
        auto pause = platform::sleep(250ms);
        co_await std::move(pause);
        auto again = isRunning();
        if (co_await std::move(again)) co_return true;
    }
    co_return false;
}

QCoro::Task<bool> AgentChrome::launch(QString program, QString profileDir) {
    QDir().mkpath(profileDir);
    QFile::remove(profileDir + QStringLiteral("/DevToolsActivePort"));
    _process = std::make_unique<QProcess>();
    _process->setProgram(program);
    QStringList arguments{QStringLiteral("--remote-debugging-port=0"), QStringLiteral("--user-data-dir=") + profileDir,
                          QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check")};
    arguments << chromeKeepRenderingFlags() << extraArguments << QStringLiteral("about:blank");
    _process->setArguments(arguments);
    // The browser's own chatter is not ours to log.
    _process->setStandardOutputFile(QProcess::nullDevice());
    _process->setStandardErrorFile(QProcess::nullDevice());
    _process->start();
    if (!_process->waitForStarted(10000)) co_return false;
    for (int i = 0; i < 200; ++i) {
        if (const std::optional<int> chosen = DevTools::activePort(profileDir)) {
            _port = *chosen;
            auto checking = isRunning();
            if (co_await std::move(checking)) co_return true;
        }
        if (_process->state() == QProcess::NotRunning) co_return false;
        auto pause = platform::sleep(100ms);
        co_await std::move(pause);
    }
    co_return false;
}

QCoro::Task<Json> AgentChrome::ensureEditorTab(EditorTabRequest request) {
    auto job = [this, request = std::move(request)]() { return _ensureEditorTab(request); };
    auto running = _tabs.run(std::move(job));
    co_return co_await std::move(running);
}

QCoro::Task<Json> AgentChrome::_ensureEditorTab(EditorTabRequest request) {
    auto starting = ensureRunning();
    if (!co_await std::move(starting)) co_return chromeTabFailure("The agent browser could not be started on this computer.");
    DevTools devtools(_port);
    auto listing = devtools.list();
    const std::optional<QList<DevToolsTarget>> targets = co_await std::move(listing);
    if (!targets) co_return chromeTabFailure("The agent browser did not answer.");

    // Tabs closed by hand are forgotten.
    for (auto it = _managed.begin(); it != _managed.end();) {
        if (chromePageOf(*targets, it.key())) {
            ++it;
            continue;
        }
        _byIdentity.remove(it->identity);
        it = _managed.erase(it);
    }

    const QString plain = chromeWithoutFragment(request.address);
    QString tabId = _byIdentity.value(request.identity);
    // A tab bound to the same document serves another window's open of it too.
    if (tabId.isEmpty())
        for (auto it = _managed.cbegin(); it != _managed.cend(); ++it)
            if (it->url == plain) tabId = it.key();

    if (!tabId.isEmpty()) {
        const std::optional<DevToolsTarget> page = chromePageOf(*targets, tabId);
        if (request.refresh) {
            auto navigating = devtools.command(page->webSocketDebuggerUrl, QStringLiteral("Page.navigate"),
                                               Json{{"url", toStd(request.address)}});
            const std::optional<Json> navigated = co_await std::move(navigating);
            if (!navigated || json::present(*navigated, "errorText"))
                co_return chromeTabFailure("The agent browser did not open the editor address.");
            _managed[tabId].url = plain;
        }
        _byIdentity.insert(request.identity, tabId);
        auto activating = devtools.activate(tabId);
        co_await std::move(activating);
        co_return Json{{"ok", true},
                       {"browser_tab_id", toStd(tabId)},
                       {"url", toStd(_managed.value(tabId).url)},
                       {"reused", true},
                       {"browser", "chrome"}};
    }

    auto opening = devtools.newPage(request.address);
    const std::optional<DevToolsTarget> page = co_await std::move(opening);
    if (!page) co_return chromeTabFailure("The agent browser did not open a tab.");
    _managed.insert(page->id, ManagedTab{request.identity, plain});
    _byIdentity.insert(request.identity, page->id);
    co_return Json{{"ok", true},
                   {"browser_tab_id", toStd(page->id)},
                   {"url", toStd(plain)},
                   {"reused", false},
                   {"browser", "chrome"}};
}

QCoro::Task<> AgentChrome::bindEditorDocument(QString browser, QString tabId, QString documentUrl, QString identity,
                                              QString openedUrl) {
    Q_UNUSED(browser);
    Q_UNUSED(openedUrl);
    if (tabId.isEmpty()) co_return;
    _managed[tabId] = ManagedTab{identity, chromeWithoutFragment(documentUrl)};
    _byIdentity.insert(identity, tabId);
}

QCoro::Task<Json> AgentChrome::closeEditorTabs(QString editorAddress) {
    auto job = [this, editorAddress = std::move(editorAddress)]() { return _closeEditorTabs(editorAddress); };
    auto running = _tabs.run(std::move(job));
    co_return co_await std::move(running);
}

QCoro::Task<Json> AgentChrome::_closeEditorTabs(QString editorAddress) {
    auto checking = isRunning();
    if (!co_await std::move(checking)) co_return Json{{"ok", true}, {"closed", 0}};
    DevTools devtools(_port);
    auto listing = devtools.list();
    const std::optional<QList<DevToolsTarget>> targets = co_await std::move(listing);
    if (!targets) co_return Json{{"ok", false}, {"closed", 0}, {"error", "The agent browser did not answer."}};
    const QUrl editor(editorAddress);
    int closed = 0;
    bool failed = false;
    const QStringList ids = _managed.keys();
    for (const QString &id : ids) {
        const std::optional<DevToolsTarget> page = chromePageOf(*targets, id);
        const ManagedTab tab = _managed.value(id);
        if (page && !chromeShowsEditor(tab.url, editor) && !chromeShowsEditor(page->url, editor)) continue;
        if (page) {
            auto closing = devtools.close(id);
            if (!co_await std::move(closing)) {
                failed = true;
                continue;
            }
            ++closed;
        }
        _managed.remove(id);
        if (_byIdentity.value(tab.identity) == id) _byIdentity.remove(tab.identity);
    }
    Json answer{{"ok", !failed}, {"closed", closed}};
    if (failed) answer["error"] = "The agent browser did not close every editor tab.";
    co_return answer;
}

QCoro::Task<std::optional<Json>> AgentChrome::describeTarget(QString tabId, QString browser) {
    Q_UNUSED(browser);
    DevTools devtools(_port);
    auto listing = devtools.list();
    const std::optional<QList<DevToolsTarget>> targets = co_await std::move(listing);
    if (!targets) co_return std::nullopt;
    const std::optional<DevToolsTarget> page = chromePageOf(*targets, tabId);
    if (!page) co_return std::nullopt;
    co_return Json{{"url", toStd(page->url)}, {"title", toStd(page->title)}};
}

} // namespace qh
