#include "services/device/browser/agent_chrome.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QUrl>
#include <QTcpServer>
#include <QUrlQuery>
#include <cerrno>
#include <csignal>
#include <unistd.h>
#include "base/config/env_config.h"
#include "core/quarnhold_paths.h"
#include "platform/browser/devtools.h"
#include "platform/json_fields.h"
#include "platform/os/child_process.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/device/dispatcher/editor_services.h"

namespace qh {

namespace {
using namespace std::chrono_literals;
using platform::browser::DevTools;
using platform::browser::DevToolsTarget;

// A browser that is still running gets up to 30 s to open its port: a first start into a new
// profile on a busy computer takes longer than 15 s. One that exits is reported at once.
constexpr int chromeLaunchProbes = 60;
constexpr auto chromeLaunchProbeGap = 500ms;
constexpr auto chromeRelaunchGrace = 2s;
// A closed browser can hold its profile a few seconds after its endpoint went quiet; a new
// launch into a locked profile hands itself to the dying one and exits.
constexpr int chromeUnlockChecks = 40;
constexpr auto chromeUnlockCheckGap = 250ms;

int chromeDefaultPortOf(const QUrl &url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); }

bool chromeSameOriginAsWebsite(const QUrl &url) {
    const QUrl site(EnvConfig::websiteOrigin());
    return url.isValid() && !url.authority().isEmpty() && url.scheme() == site.scheme() &&
           url.host().compare(site.host(), Qt::CaseInsensitive) == 0 && chromeDefaultPortOf(url) == chromeDefaultPortOf(site);
}

// The last path segment of a WebSocket debugger address: the browser's id for this run.
QString chromeBrowserIdOf(const QString &browserUrl) {
    const QString path = QUrl(browserUrl).path();
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

struct ChromeProgram {
    const char *path;
    const char *name;
};
// The Chromium-family browsers of this platform, most likely to be signed in first.
constexpr ChromeProgram chromeProgramTable[] = {
    {"/usr/bin/google-chrome-stable", "Google Chrome"}, {"/usr/bin/google-chrome", "Google Chrome"},
    {"/usr/bin/microsoft-edge-stable", "Microsoft Edge"}, {"/usr/bin/microsoft-edge", "Microsoft Edge"},
    {"/usr/bin/brave-browser", "Brave Browser"},          {"/usr/bin/vivaldi-stable", "Vivaldi"},
    {"/usr/bin/vivaldi", "Vivaldi"},                       {"/usr/bin/chromium", "Chromium"},
};

// Gone, or a zombie that nobody reaped yet (a detached start has no parent waiting on it).
bool chromeProcessEnded(qint64 pid) {
    if (pid <= 0) return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line.at(close + 2) == 'Z';
}

bool chromeProfileLocked(const QString &profile) {
    // The lock is a symbolic link to a host and pid; a dangling link still holds it.
    const QFileInfo lock(profile + QStringLiteral("/SingletonLock"));
    return lock.isSymLink() || lock.exists();
}
} // namespace

AgentChrome::AgentChrome() : _port(EnvConfig::agentChromeDebugPort()) {
    // One person's computer may run several: a port of its own keeps their browsers apart.
    bool ok = false;
    const int chosen = qEnvironmentVariableIntValue("QUARNHOLD_AGENT_CHROME_PORT", &ok);
    if (ok && chosen > 0 && chosen < 65536) _port = chosen;
    // Tests that run the whole app as root, without a display, add their browser flags here.
    const QString testFlags = qEnvironmentVariable("QH_TEST_AGENT_CHROME_FLAGS");
    if (!testFlags.isEmpty()) extraArguments = testFlags.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

AgentChrome::~AgentChrome() = default;

std::shared_ptr<AgentChrome> AgentChrome::shared() {
    return platform::Registry::instance().obtain<AgentChrome>(platform::PutOptions{.permanent = true});
}

QStringList AgentChrome::keepRunningFlags() {
    return {QStringLiteral("--disable-background-timer-throttling"), QStringLiteral("--disable-renderer-backgrounding"),
            QStringLiteral("--disable-backgrounding-occluded-windows")};
}

QString AgentChrome::findBrowserProgram() {
    const QString named = qEnvironmentVariable("QUARNHOLD_AGENT_BROWSER").trimmed();
    if (!named.isEmpty() && QFileInfo(named).isExecutable()) return named;
    for (const ChromeProgram &program : chromeProgramTable)
        if (QFileInfo(QString::fromLatin1(program.path)).isExecutable()) return QString::fromLatin1(program.path);
    return {};
}

QString AgentChrome::browserName() {
    const QString program = findBrowserProgram();
    for (const ChromeProgram &entry : chromeProgramTable)
        if (program == QLatin1String(entry.path)) return QString::fromLatin1(entry.name);
    return {};
}

QString AgentChrome::profileDirectory() {
    const QString dir = QuarnholdPaths::root() + QStringLiteral("/.browser/") + EnvConfig::agentChromeProfileName();
    if (!QDir().mkpath(dir)) throw std::runtime_error("Cannot create the agent browser profile folder");
    return dir;
}

QString AgentChrome::_memoryFile(const EditorHost &host) {
    if (!host.onBrowserOs()) return profileDirectory() + QStringLiteral("/editor-tabs.json");
    const QString folder = QuarnholdPaths::root() + QStringLiteral("/.browser");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/browseros-editor-tabs.json");
}

bool AgentChrome::isEditorWorkUrl(const QString &address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!chromeSameOriginAsWebsite(url)) return false;
    const QString path = url.path();
    if (path.startsWith(QStringLiteral("/ai/")) && path.size() > 4) return true;
    if (path != QLatin1String("/ai") && path != QLatin1String("/ai/")) return false;
    const QUrlQuery query(url);
    for (const char *key : {"board", "project", "resume", "fromSceneList", "new", "src", "aspect", "title", "mode", "focus"})
        if (query.hasQueryItem(QString::fromLatin1(key))) return true;
    return false;
}

bool AgentChrome::isSignInWall(const QString &address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!chromeSameOriginAsWebsite(url)) return false;
    const QString path = url.path();
    return path != QLatin1String("/ai") && !path.startsWith(QStringLiteral("/ai/"));
}

bool AgentChrome::_isIdlePage(const QString &address) {
    if (address.isEmpty() || address == QLatin1String("about:blank")) return true;
    for (const char *blank : {"chrome://newtab", "chrome://new-tab-page", "edge://newtab"})
        if (address.startsWith(QLatin1String(blank))) return true;
    const QUrl url(address, QUrl::StrictMode);
    if (!chromeSameOriginAsWebsite(url) || isEditorWorkUrl(address)) return false;
    const QString path = url.path();
    return path == QLatin1String("/") || path == QLatin1String("/ai") || path == QLatin1String("/ai/") ||
           path == QLatin1String("/product");
}

// ---- endpoint

QCoro::Task<std::optional<QString>> AgentChrome::_cdpUrl(EditorHost host) {
    DevTools devtools(host.port.value_or(_port));
    auto probing = devtools.get(QStringLiteral("/json/version"), 2s);
    const platform::net::Response response = co_await std::move(probing);
    if (!response.ok() || response.status != 200) co_return std::nullopt;
    const Json body = parseJson(response.body);
    const Json *url = json::member(body, "webSocketDebuggerUrl");
    if (!body.is_object() || !url || !url->is_string() || url->get<std::string>().empty()) co_return std::nullopt;
    co_return fromStd(url->get<std::string>());
}

QCoro::Task<std::optional<QList<DevToolsTarget>>> AgentChrome::_pages(EditorHost host) {
    DevTools devtools(host.port.value_or(_port));
    auto listing = devtools.get(QStringLiteral("/json/list"), 5s);
    const platform::net::Response response = co_await std::move(listing);
    if (!response.ok() || response.status != 200) co_return std::nullopt;
    const Json body = parseJson(response.body);
    if (!body.is_array()) co_return std::nullopt;
    QList<DevToolsTarget> pages;
    // Pop-ups of the browser's own window are listed too; only pages are tabs.
    for (const Json &item : body)
        if (item.is_object() && json::text(item, "type") == QLatin1String("page")) pages << DevToolsTarget::fromJson(item);
    co_return pages;
}

QCoro::Task<bool> AgentChrome::isRunning() {
    auto probing = _cdpUrl();
    const std::optional<QString> url = co_await std::move(probing);
    co_return url.has_value();
}

QCoro::Task<Json> AgentChrome::_browserCommand(EditorHost host, QString method, Json params) {
    auto probing = _cdpUrl(host);
    const std::optional<QString> url = co_await std::move(probing);
    if (!url) throw AgentChromeStateError("The editor browser disconnected");
    try {
        auto sending = DevTools::exchange(*url, method, std::move(params), 5s, 10s);
        co_return co_await std::move(sending);
    } catch (const platform::browser::DevToolsRefusal &refusal) {
        throw AgentChromeStateError(("Chrome refused " + method + ": " + refusal.error).toStdString());
    }
}

QCoro::Task<> AgentChrome::_activate(EditorHost host, QString targetId) {
    try {
        auto sending = _browserCommand(host, QStringLiteral("Target.activateTarget"), Json{{"targetId", toStd(targetId)}});
        co_await std::move(sending);
    } catch (const std::exception &) {
        // Bringing a tab forward is a courtesy; the tab works behind as well.
    }
}

QCoro::Task<QHash<QString, QString>> AgentChrome::_pageContexts(EditorHost host) {
    QHash<QString, QString> contexts;
    try {
        auto sending = _browserCommand(host, QStringLiteral("Target.getTargets"), Json::object());
        const Json result = co_await std::move(sending);
        if (const Json *infos = json::array(json::member(result, "targetInfos")))
            for (const Json &info : *infos)
                if (json::text(info, "type") == QLatin1String("page"))
                    contexts.insert(json::scalarText(info, "targetId"), json::scalarText(info, "browserContextId"));
    } catch (const std::exception &) {
        contexts.clear();
    }
    co_return contexts;
}

QCoro::Task<QString> AgentChrome::_openOutOfSight(EditorHost host, QString url) {
    Json params{{"url", toStd(url)}, {"newWindow", true}, {"background", true}};
    if (!host.profileContext.isEmpty()) params["browserContextId"] = toStd(host.profileContext);
    auto sending = _browserCommand(host, QStringLiteral("Target.createTarget"), std::move(params));
    const Json result = co_await std::move(sending);
    co_return json::scalarText(result, "targetId");
}

QCoro::Task<> AgentChrome::_ensureHomeWindow() {
    try {
        auto listing = _pages();
        const std::optional<QList<DevToolsTarget>> pages = co_await std::move(listing);
        if (!pages) co_return;
        // Closing the last editor window would quit the browser: one ordinary window stays.
        for (const DevToolsTarget &page : *pages)
            if (!isEditorWorkUrl(page.url)) co_return;
        auto opening = _openOutOfSight({}, EnvConfig::websiteOrigin() + QStringLiteral("/ai"));
        co_await std::move(opening);
    } catch (const std::exception &) {
    }
}

// ---- the process

QCoro::Task<std::optional<QString>> AgentChrome::ensureRunning() {
    return _ensuring.run([this] { return _ensure(); });
}

bool AgentChrome::_launchedWithKeepAlive(const QString &browserUrl) const {
    try {
        QFile file(profileDirectory() + QStringLiteral("/quarnhold-launch.json"));
        if (!file.open(QIODevice::ReadOnly)) return false;
        const Json record = parseJson(file.readAll());
        if (!record.is_object() || json::text(record, "browser_id") != chromeBrowserIdOf(browserUrl)) return false;
        QStringList flags;
        if (const Json *listed = json::array(json::member(record, "flags")))
            for (const Json &flag : *listed) flags << json::text(&flag);
        for (const QString &flag : keepRunningFlags())
            if (!flags.contains(flag)) return false;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void AgentChrome::_recordLaunch(const QString &browserUrl) const {
    try {
        Json flags = Json::array();
        for (const QString &flag : keepRunningFlags()) flags.push_back(toStd(flag));
        const Json record{{"browser_id", toStd(chromeBrowserIdOf(browserUrl))},
                          {"flags", flags},
                          {"launched_at", toStd(platform::now().toDateTime().toUTC().toString(Qt::ISODateWithMs))}};
        QSaveFile file(profileDirectory() + QStringLiteral("/quarnhold-launch.json"));
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(dumpJson(record));
        file.commit();
    } catch (const std::exception &) {
        // Without a record the next start treats the browser as an older one; it still works.
    }
}

QCoro::Task<bool> AgentChrome::_closeForRelaunch() {
    try {
        auto closing = _browserCommand({}, QStringLiteral("Browser.close"), Json::object());
        co_await std::move(closing);
    } catch (const std::exception &) {
        // It may close all the same; the probes below tell.
    }
    for (int i = 0; i < chromeLaunchProbes; ++i) {
        auto pause = platform::sleep(chromeLaunchProbeGap);
        co_await std::move(pause);
        auto probing = _cdpUrl();
        if (!co_await std::move(probing)) {
            auto grace = platform::sleep(chromeRelaunchGrace);
            co_await std::move(grace);
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> AgentChrome::_ensure() {
    auto probing = _cdpUrl();
    if (const std::optional<QString> running = co_await std::move(probing)) {
        _keepAlive = _launchedWithKeepAlive(*running);
        if (*_keepAlive) {
            auto home = _ensureHomeWindow();
            co_await std::move(home);
            co_return running;
        }
        // An older browser without the flags is replaced only while nothing works in it.
        auto listing = _pages();
        const std::optional<QList<DevToolsTarget>> pages = co_await std::move(listing);
        bool idle = pages.has_value();
        if (pages)
            for (const DevToolsTarget &page : *pages) idle = idle && _isIdlePage(page.url);
        if (!idle) co_return running;
        auto closing = _closeForRelaunch();
        if (!co_await std::move(closing)) co_return running;
        _keepAlive.reset();
        const QString profile = profileDirectory();
        for (int i = 0; i < chromeUnlockChecks && chromeProfileLocked(profile); ++i) {
            auto pause = platform::sleep(chromeUnlockCheckGap);
            co_await std::move(pause);
        }
    }

    const QString browser = program.isEmpty() ? findBrowserProgram() : program;
    if (browser.isEmpty()) {
        _startProblem = QStringLiteral(
            "No Chromium-family browser was found on this computer (Google Chrome, Microsoft Edge, Brave, Vivaldi or "
            "Chromium in /usr/bin). Install one, for example with \"sudo apt install chromium\", or name one in "
            "QUARNHOLD_AGENT_BROWSER.");
        co_return std::nullopt;
    }
    {
        // Nothing answered DevTools on the port: when something else holds it, the browser cannot.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, quint16(_port)) && probe.serverError() == QAbstractSocket::AddressInUseError) {
            _startProblem = QStringLiteral("Port %1 on this computer is taken by another program, so the agent browser "
                                           "cannot open its DevTools port there. Close that program, then press Start again.")
                                .arg(_port);
            co_return std::nullopt;
        }
    }
    const QString profile = profileDirectory();
    QStringList arguments{QStringLiteral("--remote-debugging-port=%1").arg(_port),
                          QStringLiteral("--user-data-dir=") + profile, QStringLiteral("--no-first-run"),
                          QStringLiteral("--no-default-browser-check")};
    arguments << keepRunningFlags() << QStringLiteral("--no-startup-window");
    // Chromium refuses to start as root with its sandbox on; only then is it turned off.
    if (::geteuid() == 0) arguments << QStringLiteral("--no-sandbox");
    arguments << extraArguments;
    // The agent's browser outlives the app: it keeps the agent's sign-ins and tabs, and the
    // next start finds it on the port. Its own chatter is not ours to keep.
    QProcess process;
    process.setProgram(browser);
    process.setArguments(arguments);
    // Only what it says while starting is kept, to name why a start failed.
    const QString errorFile = profile + QStringLiteral("/quarnhold-start-errors.log");
    QFile::remove(errorFile);
    qint64 pid = 0;
    const QString name = QFileInfo(browser).fileName();
    if (!platform::startOnItsOwn(process, &pid, errorFile)) {
        _startProblem = QStringLiteral("The browser %1 could not be run. Check that it is installed, or name another one "
                                       "in QUARNHOLD_AGENT_BROWSER.")
                            .arg(browser);
        co_return std::nullopt;
    }

    for (int i = 0; i < chromeLaunchProbes; ++i) {
        auto pause = platform::sleep(chromeLaunchProbeGap);
        co_await std::move(pause);
        auto again = _cdpUrl();
        if (const std::optional<QString> url = co_await std::move(again)) {
            _startProblem.clear();
            _recordLaunch(*url);
            _keepAlive = true;
            auto home = _ensureHomeWindow();
            co_await std::move(home);
            co_return url;
        }
        // Gone already: no use waiting out the probes.
        if (chromeProcessEnded(pid)) break;
    }
    _startProblem = _launchProblem(pid, errorFile, name);
    co_return std::nullopt;
}

QString AgentChrome::_launchProblem(qint64 pid, const QString &errorFile, const QString &name) const {
    if (!chromeProcessEnded(pid))
        return QStringLiteral("%1 started but did not open its DevTools port %2. Close every %1 window that uses the "
                              "agent's profile, then press Start again.")
            .arg(name)
            .arg(_port);
    QString first;
    QFile file(errorFile);
    if (file.open(QIODevice::ReadOnly))
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty()) continue;
            if (first.isEmpty()) first = line;
            // Chromium prefixes its own errors: the first such line says most.
            if (line.contains(QLatin1String(":ERROR:")) || line.contains(QLatin1String("ERROR"))) {
                first = line;
                break;
            }
        }
    if (first.size() > 300) first = first.left(300) + QStringLiteral("…");
    return first.isEmpty()
               ? QStringLiteral("%1 exited as soon as it started. Try starting it once yourself to see why, or name another "
                                "browser in QUARNHOLD_AGENT_BROWSER.")
                     .arg(name)
               : QStringLiteral("%1 exited as soon as it started: %2").arg(name, first);
}

// ---- BrowserOS scope

QCoro::Task<std::optional<int>> AgentChrome::_browserOsReadyPort() {
    if (browserOsPort) {
        auto asking = browserOsPort();
        co_return co_await std::move(asking);
    }
    const std::shared_ptr<EditorServices> services = platform::Registry::instance().tryFind<EditorServices>();
    if (!services || !services->browserOsPort) co_return std::nullopt;
    auto asking = services->browserOsPort();
    co_return co_await std::move(asking);
}

QCoro::Task<EditorHost> AgentChrome::_inHost(QString hostName) {
    if (hostName != QLatin1String("browseros")) co_return EditorHost{};
    auto asking = _browserOsReadyPort();
    const std::optional<int> port = co_await std::move(asking);
    EditorHost host;
    host.port = port;
    co_return host;
}

} // namespace qh
