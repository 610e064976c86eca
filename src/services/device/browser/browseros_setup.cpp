/*
 * Finds an installed BrowserOS by its configuration file, registers its local MCP address in the
 * application's own MCP configuration, and starts the program when its DevTools port is silent.
 * Connecting reads the port from that file, asks the registry whether an entry exists, writes one
 * if not, then reloads the registry and enables the entry. The MCP file, the registry's loaded
 * view of it and one stored flag are shared state, so connecting goes through a serial chain.
 * Starting is separate and relies on BrowserOsHost to tell whether the browser answers.
 */
#include "services/device/browser/browseros_setup.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QDebug>
#include <QProcess>
#include <QStandardPaths>
#include "platform/os/child_process.h"
#include "platform/async/serial_chain.h"
#include "platform/async/sleep_for.h"
#include "platform/json_fields.h"
#include "platform/prefs/kv_box.h"
#include "services/device/browser/browseros_host.h"
#include "services/mcp/mcp_registry.h"
#include "services/mcp/mcp_server_config.h"

namespace qh {

namespace {
// Registrations run one at a time, in call order.
platform::SerialChain &browserOsSetupChain() {
    static platform::SerialChain chain;
    return chain;
}

// Drops everything but ASCII letters and digits, so spellings compare alike: "Browser-OS (2)"
// becomes "browseros2", which state() still recognises because it looks for a part of the key.
QString browserOsKeyForm(const QString &key) {
    QString out;
    for (const QChar c : key.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) out += c;
    return out;
}

// Runs inside the setup chain by way of ensureConnected(). An exception on the way also ends as
// "not_installed", so that answer does not prove the browser is absent.
QCoro::Task<QString> browserOsConnectNow() {
    try {
        if (!BrowserOsSetup::isInstalled()) co_return QStringLiteral("not_installed");
        const QString url = BrowserOsSetup::mcpUrlFromConfig(BrowserOsSetup::_readConfig());
        auto reading = BrowserOsSetup::state();
        const BrowserOsSetup::State setup = co_await std::move(reading);
        auto &box = platform::prefs::KvBox::instance();
        if (!setup.configured) {
            auto writing = BrowserOsSetup::_write(url);
            // Nothing written means nothing connected: the flag stays as it was.
            if (!co_await std::move(writing)) co_return QStringLiteral("not_installed");
            // The flag marks the entry as written here; without it, later calls leave the address
            // alone. The registry is reloaded before enabling because _write() with its default
            // argument changes only the file.
            box.setBool(QString::fromLatin1(BrowserOsSetup::autoConnectedKey), true);
            auto loading = McpRegistry::instance().load();
            co_await std::move(loading);
            auto enabling = McpRegistry::instance().setEnabled(QStringLiteral("browseros"), true);
            co_await std::move(enabling);
            co_return QStringLiteral("connected");
        }
        // An entry under another key, or without the flag, keeps its address. Our own follows the
        // browser: if it says port 9200 and the configuration now says 9105, the address is
        // rewritten.
        if (setup.key == QStringLiteral("browseros") && box.getBool(QString::fromLatin1(BrowserOsSetup::autoConnectedKey), false)) {
            auto following = BrowserOsSetup::_write(url, /*onlyIfChanged=*/true);
            co_await std::move(following);
        }
        // An existing entry that is turned off stays off here; turnOn() is the way to enable it.
        co_return setup.enabled ? QStringLiteral("already") : QStringLiteral("off");
    } catch (const std::exception &) {
        co_return QStringLiteral("not_installed");
    }
}
} // namespace

// Order matters, since _readConfig() takes the first usable file. With neither variable set the
// list is empty and BrowserOS counts as not installed.
QStringList BrowserOsSetup::_configCandidates() {
    QStringList candidates;
    if (const QString local = qEnvironmentVariable("LOCALAPPDATA"); !local.isEmpty())
        candidates << local + QStringLiteral("\\BrowserClaw\\User Data\\.browseros\\config.json")
                   << local + QStringLiteral("\\BrowserOS\\User Data\\.browseros\\config.json");
    if (const QString home = qEnvironmentVariable("HOME"); !home.isEmpty()) {
        candidates << home + QStringLiteral("/Library/Application Support/BrowserOS/.browseros/config.json")
                   << home + QStringLiteral("/Library/Application Support/BrowserClaw/.browseros/config.json");
        // Where a Linux build keeps it, after the places the others use.
        candidates << home + QStringLiteral("/.config/BrowserOS/.browseros/config.json");
    }
    return candidates;
}

// Existence is enough: a file that holds no JSON object still counts as installed, and the address
// then falls back to the default port.
bool BrowserOsSetup::isInstalled() {
    for (const QString &candidate : _configCandidates())
        if (QFileInfo::exists(candidate)) return true;
    return false;
}

std::optional<Json> BrowserOsSetup::_readConfig() {
    for (const QString &candidate : _configCandidates()) {
        QFile file(candidate);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const Json config = parseJson(file.readAll());
        if (config.is_object()) return config;
    }
    return std::nullopt;
}

// "proxy" wins over "server", and a value that is not a positive number is passed over: {"proxy":
// 0, "server": 9105} gives port 9105, while no usable value leaves 9200.
QString BrowserOsSetup::mcpUrlFromConfig(const std::optional<Json> &config) {
    int port = 9200;
    if (config)
        if (const Json *ports = json::object(json::member(*config, "ports"))) {
            for (const char *key : {"proxy", "server"}) {
                const Json *value = json::member(*ports, key);
                if (value && value->is_number() && value->get<double>() > 0) {
                    port = int(value->get<double>());
                    break;
                }
            }
        }
    return QStringLiteral("http://127.0.0.1:%1/mcp").arg(port);
}

QCoro::Task<BrowserOsSetup::State> BrowserOsSetup::state() {
    McpRegistry &registry = McpRegistry::instance();
    auto loading = registry.ensureLoaded();
    co_await std::move(loading);
    auto listing = registry.configuredKeys();
    const QStringList keys = co_await std::move(listing);
    State found;
    // The first matching key wins, and its original spelling is kept because the registry is asked
    // by that, not by the reduced form.
    for (const QString &key : keys) {
        const QString form = browserOsKeyForm(key);
        if (form.contains(QLatin1String("browseros")) || form.contains(QLatin1String("browserclaw"))) {
            found.configured = true;
            found.enabled = McpRegistry::isEnabled(key);
            found.key = key;
            break;
        }
    }
    co_return found;
}

QCoro::Task<QString> BrowserOsSetup::ensureConnected() { return browserOsSetupChain().run([] { return browserOsConnectNow(); }); }

QCoro::Task<bool> BrowserOsSetup::_write(QString url, bool onlyIfChanged) {
    auto locating = McpConfig::quarnholdConfigFile();
    const QString path = co_await std::move(locating);
    Json root = Json::object();
    if (QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) co_return false;
        root = parseJson(file.readAll());
        // Someone else's file that does not parse is theirs to mend, never ours to replace.
        if (!root.is_object()) co_return false;
    }
    Json servers = Json::object();
    // A missing or null "mcpServers" starts empty; another type stops the write. Working on copies
    // of the parsed objects keeps the other servers and top-level fields in the file.
    if (const Json *present = json::member(root, "mcpServers"); present && !present->is_null()) {
        if (!present->is_object()) co_return false;
        servers = *present;
    }
    if (onlyIfChanged) {
        const Json *entry = json::object(json::member(servers, "browseros"));
        // Following a port never creates an entry: one that was removed stays removed.
        if (!entry || json::text(*entry, "url") == url) co_return false;
    }
    servers["browseros"] = Json{{"type", "http"}, {"url", toStd(url)}};
    root["mcpServers"] = servers;
    // QSaveFile writes to a temporary file and replaces the real one in commit(), so a failed
    // write leaves the old configuration whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(dumpJson(root, 2)) < 0 || !file.commit()) co_return false;
    if (onlyIfChanged) {
        auto loading = McpRegistry::instance().load();
        co_await std::move(loading);
    }
    co_return true;
}

QCoro::Task<> BrowserOsSetup::turnOn() {
    auto reading = state();
    const State setup = co_await std::move(reading);
    if (!setup.key) {
        auto connecting = ensureConnected();
        co_await std::move(connecting);
        co_return;
    }
    auto enabling = McpRegistry::instance().setEnabled(*setup.key, true);
    co_await std::move(enabling);
}

QCoro::Task<bool> BrowserOsSetup::ensureRunning() {
    auto probing = BrowserOsHost::cdpSocket();
    if (co_await std::move(probing)) co_return true;
    if (!requestStart()) co_return false;
    // The program needs time to open its port after starting, so each round sleeps first and then
    // probes; the probes' own time comes on top of the 25 s.
    for (int i = 0; i < 25; ++i) {
        co_await platform::sleepFor(std::chrono::seconds(1));
        auto again = BrowserOsHost::cdpSocket();
        if (co_await std::move(again)) co_return true;
    }
    co_return false;
}

QString BrowserOsSetup::executable() {
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("browseros"));
    if (!onPath.isEmpty()) return onPath;
    for (const char *place : {"/opt/browseros/browseros", "/opt/BrowserOS/browseros", "/usr/lib/browseros/browseros"})
        if (QFileInfo(QString::fromLatin1(place)).isExecutable()) return QString::fromLatin1(place);
    return {};
}

bool BrowserOsSetup::requestStart() {
    const QString program = executable();
    if (program.isEmpty()) return false;
    QProcess process;
    process.setProgram(program);
    // These switches keep timers and pages running in hidden or covered windows. BrowserOsHost
    // counts the browser as ready for editors only when it was started with them.
    process.setArguments({QStringLiteral("--disable-background-timer-throttling"), QStringLiteral("--disable-renderer-backgrounding"),
                          QStringLiteral("--disable-backgrounding-occluded-windows")});
    const bool started = platform::startOnItsOwn(process);
    qDebug().noquote() << "[BrowserOsSetup]" << (started ? "started BrowserOS" : "BrowserOS would not start");
    return started;
}

} // namespace qh
