#include "services/device/browser/agent_chrome.h"
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QUrl>
#include <QPointer>
#include <QUrlQuery>
#include <cerrno>
#include <csignal>
#include <unistd.h>
#include <sys/prctl.h>
#include <QCoreApplication>
#include "base/config/env_config.h"
#include "core/quarnhold_paths.h"
#include "platform/browser/devtools.h"
#include "platform/browser/devtools_pipe.h"
#include "platform/browser/devtools_relay.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/device/dispatcher/editor_services.h"

namespace qh {

namespace {
using namespace std::chrono_literals;
using platform::browser::DevTools;
using platform::browser::DevToolsTarget;

// A browser that is starting is asked every half second until it answers on its pipe, however
// long a busy computer takes over it; one that exits is reported at once.
constexpr auto chromeLaunchProbeGap = 500ms;
// Still starting: its processes used at least this share of one core (per mille), and 20 ms at
// least, since it was last seen working. One stuck on something (a dialog, another's lock)
// idles below it.
constexpr qint64 chromeStartingPerMille = 10;
// A closed browser can hold its profile a few seconds after it went quiet; a new launch into a
// locked profile hands itself to the dying one and exits.
constexpr int chromeUnlockChecks = 40;
constexpr auto chromeUnlockCheckGap = 250ms;

int chromeDefaultPortOf(const QUrl &url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); }

bool chromeSameOriginAsWebsite(const QUrl &url) {
    const QUrl site(EnvConfig::websiteOrigin());
    return url.isValid() && !url.authority().isEmpty() && url.scheme() == site.scheme() &&
           url.host().compare(site.host(), Qt::CaseInsensitive) == 0 && chromeDefaultPortOf(url) == chromeDefaultPortOf(site);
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

// CPU time in milliseconds that the process and every descendant of it used so far.
qint64 chromeTreeCpuMillis(qint64 root) {
    static const qint64 ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    qint64 ticks = 0;
    QList<qint64> tree{root};
    for (qsizetype at = 0; at < tree.size() && tree.size() < 4096; ++at) {
        const qint64 pid = tree.at(at);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly)) {
            // After the name: state, then utime, stime, cutime and cstime as fields 12 to 15.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            for (int field = 11; field <= 14 && field < fields.size(); ++field) ticks += fields.at(field).toLongLong();
        }
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task) + QStringLiteral("/children"));
            if (children.open(QIODevice::ReadOnly))
                for (const QByteArray &child : children.readAll().simplified().split(' '))
                    if (!child.isEmpty()) tree << child.toLongLong();
        }
    }
    return ticksPerSecond > 0 ? ticks * 1000 / ticksPerSecond : 0;
}

// The process was started with the argument. A running Chromium rewrites its command line into
// one string of its words joined by spaces, so a word of that string counts too.
bool chromeStartedWith(qint64 pid, const QByteArray &argument) {
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly)) return false;
    const QByteArray words = cmdline.readAll();
    if (words.split('\0').contains(argument)) return true;
    return (' ' + QByteArray(words).replace('\0', ' ') + ' ').contains(' ' + argument + ' ');
}

bool chromeProfileLocked(const QString &profile) {
    // The lock is a symbolic link to a host and pid; a dangling link still holds it.
    const QFileInfo lock(profile + QStringLiteral("/SingletonLock"));
    return lock.isSymLink() || lock.exists();
}
} // namespace

AgentChrome::AgentChrome() : _relayToken(platform::browser::DevToolsRelay::freshToken()) {
    // Tests that run the whole app as root, without a display, add their browser flags here.
    const QString testFlags = qEnvironmentVariable("QH_TEST_AGENT_CHROME_FLAGS");
    if (!testFlags.isEmpty()) extraArguments = testFlags.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The registry keeps this for the whole run and may never destroy it: a quit ends it here.
    if (QCoreApplication *app = QCoreApplication::instance())
        _quit = QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { stop(); });
}

AgentChrome::~AgentChrome() {
    QObject::disconnect(_quit);
    _stopBrowser();
}

void AgentChrome::stop() { _stopBrowser(); }

void AgentChrome::eraseProfile() {
    _stopBrowser();
    // Its sign-ins, cookies and history are the person's: nobody who signs in next inherits them.
    const QString profile = QuarnholdPaths::root() + QStringLiteral("/.browser/") + EnvConfig::agentChromeProfileName();
    if (QFileInfo::exists(profile) && !QDir(profile).removeRecursively())
        qWarning().noquote() << "[agent-browser] the profile folder could not be removed completely";
}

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

// ---- endpoint

platform::browser::DevToolsChannel *AgentChrome::channel() const {
    return _pipe && _pipe->isOpen() ? _pipe.get() : nullptr;
}

QString AgentChrome::relayAddress() const { return channel() && _relay ? _relay->address() : QString(); }

qint64 AgentChrome::processId() const {
    return _process && _process->state() != QProcess::NotRunning ? _process->processId() : 0;
}

QCoro::Task<std::optional<QString>> AgentChrome::_cdpUrl(EditorHost host) {
    if (!host.onBrowserOs()) co_return channel() && _relay ? std::optional(_relay->address()) : std::nullopt;
    DevTools devtools(*host.port);
    auto probing = devtools.get(QStringLiteral("/json/version"), 2s);
    const platform::net::Response response = co_await std::move(probing);
    if (!response.ok() || response.status != 200) co_return std::nullopt;
    const Json body = parseJson(response.body);
    const Json *url = json::member(body, "webSocketDebuggerUrl");
    if (!body.is_object() || !url || !url->is_string() || url->get<std::string>().empty()) co_return std::nullopt;
    co_return fromStd(url->get<std::string>());
}

QCoro::Task<std::optional<QList<DevToolsTarget>>> AgentChrome::_pages(EditorHost host) {
    try {
        auto inspecting = _inspect(host);
        co_return co_await std::move(inspecting);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<QList<DevToolsTarget>> AgentChrome::_inspect(EditorHost host) {
    if (!host.onBrowserOs()) {
        platform::browser::DevToolsChannel *own = channel();
        if (!own) throw AgentChromeStateError("The editor browser disconnected");
        try {
            auto listing = own->targets(QStringLiteral("page"));
            co_return co_await std::move(listing);
        } catch (const platform::browser::DevToolsRefusal &) {
            throw AgentChromeStateError("Cannot inspect existing editor tabs");
        }
    }
    DevTools devtools(*host.port);
    auto listing = devtools.get(QStringLiteral("/json/list"), 5s);
    const platform::net::Response response = co_await std::move(listing);
    if (!response.ok()) throw std::runtime_error(response.errorString.isEmpty() ? "The editor browser did not answer"
                                                                                : response.errorString.toStdString());
    if (response.status != 200) throw AgentChromeStateError("Cannot inspect existing editor tabs");
    const Json body = parseJson(response.body);
    QList<DevToolsTarget> pages;
    // Pop-ups of the browser's own window are listed too; only pages are tabs.
    if (body.is_array())
        for (const Json &item : body)
            if (item.is_object() && json::text(item, "type") == QLatin1String("page")) pages << DevToolsTarget::fromJson(item);
    co_return pages;
}

QCoro::Task<bool> AgentChrome::isRunning() {
    platform::browser::DevToolsChannel *own = channel();
    if (!own) co_return false;
    try {
        auto asking = own->command(QStringLiteral("Browser.getVersion"), Json::object(), {}, 2s);
        co_await std::move(asking);
        co_return true;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<Json> AgentChrome::_browserCommand(EditorHost host, QString method, Json params) {
    try {
        if (!host.onBrowserOs()) {
            platform::browser::DevToolsChannel *own = channel();
            if (!own) throw AgentChromeStateError("The editor browser disconnected");
            auto sending = own->command(method, std::move(params), {}, 10s);
            co_return co_await std::move(sending);
        }
        auto probing = _cdpUrl(host);
        const std::optional<QString> url = co_await std::move(probing);
        if (!url) throw AgentChromeStateError("The editor browser disconnected");
        auto sending = DevTools::exchange(*url, method, std::move(params), 5s, 10s);
        co_return co_await std::move(sending);
    } catch (const platform::browser::DevToolsRefusal &refusal) {
        throw AgentChromeStateError(("Chrome refused " + method + ": " + refusal.error).toStdString());
    }
}

QCoro::Task<Json> AgentChrome::_pageCommand(EditorHost host, DevToolsTarget page, QString method, Json params) {
    if (!host.onBrowserOs()) {
        platform::browser::DevToolsChannel *own = channel();
        if (!own) throw AgentChromeStateError("The editor browser disconnected");
        auto sending = own->targetCommand(page.id, method, std::move(params), 5s);
        co_return co_await std::move(sending);
    }
    if (page.webSocketDebuggerUrl.isEmpty()) throw AgentChromeStateError("Chrome did not expose the editor target");
    auto sending = DevTools::exchange(page.webSocketDebuggerUrl, method, std::move(params), 5s, 5s);
    co_return co_await std::move(sending);
}

QCoro::Task<> AgentChrome::_closePage(EditorHost host, QString targetId) {
    if (!host.onBrowserOs()) {
        platform::browser::DevToolsChannel *own = channel();
        if (!own) throw std::runtime_error("The editor browser disconnected");
        auto closing = own->command(QStringLiteral("Target.closeTarget"), Json{{"targetId", toStd(targetId)}}, {}, 5s);
        co_await std::move(closing);
        co_return;
    }
    DevTools devtools(*host.port);
    auto closing = devtools.get(QStringLiteral("/json/close/") + QString::fromLatin1(QUrl::toPercentEncoding(targetId)), 5s);
    const platform::net::Response answer = co_await std::move(closing);
    if (!answer.ok()) throw std::runtime_error(answer.errorString.toStdString());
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

QStringList AgentChrome::launchArguments() const {
    // The pipe is the only door: no DevTools port, so no other process or user can drive it.
    QStringList arguments{QStringLiteral("--remote-debugging-pipe"), QStringLiteral("--user-data-dir=") + profileDirectory(),
                          QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check")};
    arguments << keepRunningFlags() << QStringLiteral("--no-startup-window");
    // Chromium refuses to start as root with its sandbox on; only then is it turned off.
    if (::geteuid() == 0) arguments << QStringLiteral("--no-sandbox");
    for (const QString &extra : extraArguments)
        if (!extra.startsWith(QLatin1String("--remote-debugging-port"))) arguments << extra;
    return arguments;
}

void AgentChrome::_stopBrowser() {
    // Often called from a reply the pipe delivers: both go once that call has returned.
    if (_relay) _relay.release()->deleteLater();
    // The end of its input tells the browser to quit, and it does so cleanly.
    if (_pipe) {
        _pipe->closeNow();
        _pipe.release()->deleteLater();
    }
    if (!_process) return;
    if (_process->state() != QProcess::NotRunning && !_process->waitForFinished(5000)) {
        _process->kill();
        _process->waitForFinished(2000);
    }
    _process.reset();
}

QCoro::Task<> AgentChrome::_freeProfile(QString profile) {
    if (!chromeProfileLocked(profile)) co_return;
    // The lock names "<host>-<pid>".
    const QString target = QFileInfo(profile + QStringLiteral("/SingletonLock")).symLinkTarget();
    const QString name = QFileInfo(target).fileName().isEmpty() ? target : QFileInfo(target).fileName();
    bool ok = false;
    const qint64 pid = name.section(QLatin1Char('-'), -1).toLongLong(&ok);
    bool ours = false;
    if (ok && pid > 0 && !chromeProcessEnded(pid)) {
        ours = chromeStartedWith(pid, (QStringLiteral("--user-data-dir=") + profile).toUtf8());
        if (ours) ::kill(pid_t(pid), SIGTERM);
    }
    for (int i = 0; i < chromeUnlockChecks && chromeProfileLocked(profile); ++i) {
        auto pause = platform::sleep(chromeUnlockCheckGap);
        co_await std::move(pause);
        // A lock whose browser is gone is stale; the new start clears it.
        if (ok && chromeProcessEnded(pid)) break;
        // A loaded machine can take longer to shut a browser down than a start may wait.
        if (ours && i == chromeUnlockChecks / 4) ::kill(pid_t(pid), SIGKILL);
    }
    // A browser that ended but is not reaped yet still answers for its pid, and a new start
    // would take the lock for its: the links go here, as their owner is gone.
    if (ok && chromeProcessEnded(pid) && chromeProfileLocked(profile))
        for (const char *link : {"SingletonLock", "SingletonSocket", "SingletonCookie"})
            QFile::remove(profile + u'/' + QLatin1String(link));
}

QCoro::Task<std::optional<QString>> AgentChrome::_ensure() {
    auto probing = isRunning();
    if (co_await std::move(probing)) {
        auto home = _ensureHomeWindow();
        co_await std::move(home);
        co_return _relay->address();
    }
    _stopBrowser();

    const QString browser = program.isEmpty() ? findBrowserProgram() : program;
    if (browser.isEmpty()) {
        _startProblem = QStringLiteral(
            "No Chromium-family browser was found on this computer (Google Chrome, Microsoft Edge, Brave, Vivaldi or "
            "Chromium in /usr/bin). Install one, for example with \"sudo apt install chromium\", or name one in "
            "QUARNHOLD_AGENT_BROWSER.");
        co_return std::nullopt;
    }
    const QString profile = profileDirectory();
    auto freeing = _freeProfile(profile);
    co_await std::move(freeing);

    auto process = std::make_unique<QProcess>();
    process->setProgram(browser);
    process->setArguments(launchArguments());
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    // Only what it says while starting is kept, to name why a start failed.
    const QString errorFile = profile + QStringLiteral("/quarnhold-start-errors.log");
    QFile::remove(errorFile);
    process->setStandardErrorFile(errorFile);
    std::unique_ptr<platform::browser::DevToolsPipe> pipe = platform::browser::DevToolsPipe::forChild(*process);
    const QString name = QFileInfo(browser).fileName();
    // The browser goes with the app, however the app ends (a quit, a crash, a kill).
    if (pipe) {
        const std::function<void()> wire = process->childProcessModifier();
        process->setChildProcessModifier([wire] {
            if (wire) wire();
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
    }
    if (!pipe) {
        _startProblem = QStringLiteral("The agent browser could not be started: this computer gave the app no pipe for it.");
        co_return std::nullopt;
    }
    process->start();
    const bool started = process->waitForStarted(10000);
    pipe->releaseChildEnds();
    if (!started) {
        _startProblem = QStringLiteral("The browser %1 could not be run. Check that it is installed, or name another one "
                                       "in QUARNHOLD_AGENT_BROWSER.")
                            .arg(browser);
        co_return std::nullopt;
    }
    _process = std::move(process);
    _pipe = std::move(pipe);

    QPointer<QProcess> watched(_process.get());
    const qint64 pid = _process->processId();
    qint64 workedUntil = chromeTreeCpuMillis(pid);
    platform::Timestamp seenWorking = platform::now();
    while (_pipe && _pipe->isOpen()) {
        try {
            auto asking = _pipe->command(QStringLiteral("Browser.getVersion"), Json::object(), {}, chromeLaunchProbeGap);
            co_await std::move(asking);
            _relay = std::make_unique<platform::browser::DevToolsRelay>(*_pipe, _relayToken);
            _startProblem.clear();
            _keepAlive = true;
            auto home = _ensureHomeWindow();
            co_await std::move(home);
            co_return _relay->address();
        } catch (const std::exception &) {
        }
        if (!watched || watched->state() == QProcess::NotRunning) break;
        const qint64 worked = chromeTreeCpuMillis(pid);
        const qint64 idleMillis = (platform::now().micros() - seenWorking.micros()) / 1000;
        if (worked - workedUntil >= std::max<qint64>(20, idleMillis * chromeStartingPerMille / 1000)) {
            workedUntil = worked;
            seenWorking = platform::now();
        } else if (idleMillis >= launchIdleLimit.count()) {
            break;
        }
    }
    _startProblem = _launchProblem(errorFile, name);
    _stopBrowser();
    co_return std::nullopt;
}

QString AgentChrome::_launchProblem(const QString &errorFile, const QString &name) const {
    if (_process && _process->state() != QProcess::NotRunning && _pipe && _pipe->isOpen())
        return QStringLiteral("%1 started but did not answer on its DevTools pipe. Close every %1 window that uses the "
                              "agent's profile, then press Start again.")
            .arg(name);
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
