/*
 * Keeps the configured MCP servers in _configs and the clients made for them in _clients, and
 * answers questions and tool calls on both. load() puts the signed-in account's apps in place,
 * discovers the entries, applies first-time defaults and stops clients whose entry changed or was
 * turned off. clientFor() is the gate to a server and gives a client only for an entry that is on,
 * which isOn() judges from lists in the preference store. Changes to entries travel the other way:
 * they are written to the app's own file and load() reads them back. The registry may be destroyed
 * during an await, which is why load() and others test a QPointer before they touch members again.
 */
#include "services/mcp/mcp_registry.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/async/when_all.h"
#include "platform/json_fields.h"
#include "platform/prefs/kv_box.h"

namespace qh {

namespace {

// Looked for inside the lower-cased key, so they must be written in lower case.
// isDevelopmentTooling() picks the last two by position, 5 and 6, so a new fragment inserted
// before them shifts what it tests.
const QLatin1String kOffByDefaultFragments[] = {
    QLatin1String("playwright"), QLatin1String("puppeteer"), QLatin1String("browsermcp"),
    QLatin1String("browser-use"), QLatin1String("chrome-devtools"),
    // The UI toolkit's development-tooling server, in both of its spellings.
    QLatin1String("qml-devtools"), QLatin1String("qml_devtools"),
};

// Drops everything but letters a to z and digits, so that spellings compare alike: "Browser-OS 2"
// becomes "browseros2".
QString browserKindText(const QString &key) {
    QString kept;
    for (const QChar c : key.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) kept.append(c);
    return kept;
}

bool namesBrowserApp(const QString &key) {
    const QString kind = browserKindText(key);
    return kind.contains(QLatin1String("browseros")) || kind.contains(QLatin1String("browserclaw"));
}

QStringList mcpPrefList(const QString &key) { return platform::prefs::KvBox::instance().getStringList(key, {}); }

QString mcpQuoted(const QString &text) { return u'"' + text + u'"'; }

// The failure form of this registry's answers: ok is false and error holds the reason, where a
// success has ok true and its own fields.
Json mcpFailure(const QString &text) { return Json{{"ok", false}, {"error", toStd(text)}}; }

// Starts with a space because it is appended directly to the file's path.
const QString kNotUnderstood =
    QStringLiteral(" is not a JSON object with an \"mcpServers\" object. Fix or move that file first.");

// The product's own file into object (left as it is when there is no file); false for a file
// this reader does not understand, which is never overwritten.
bool readOwnMcpFile(const QString &target, Json &object) {
    if (!QFileInfo::exists(target)) return true;
    QFile in(target);
    // A file that cannot be opened gives a null value and is refused below like a malformed one,
    // so no caller goes on to overwrite it.
    const Json existing = in.open(QIODevice::ReadOnly) ? parseJson(in.readAll()) : Json(nullptr);
    const Json *servers = existing.is_object() ? json::member(existing, "mcpServers") : nullptr;
    // A missing mcpServers member is accepted and counts as no servers. One that is there but is
    // not an object is refused.
    if (!existing.is_object() || (servers && !servers->is_object())) return false;
    object = existing;
    return true;
}

QString noAppText(const QString &key) {
    return QStringLiteral("No app called ") + mcpQuoted(key) + QStringLiteral(" is configured on this computer.");
}

} // namespace

McpRegistry::McpRegistry(QObject *parent) : QObject(parent) {}

McpRegistry::~McpRegistry() = default;

McpRegistry &McpRegistry::instance() {
    static McpRegistry registry;
    return registry;
}

// Only the keys turned off are stored, so a key never seen before counts as enabled.
bool McpRegistry::isEnabled(const QString &key) { return !mcpPrefList(DisabledKey).contains(key); }

namespace {
// The approval belongs to the fingerprint and not to the key: an entry whose fingerprint changes
// has to be approved anew.
bool isApproved(const McpServerConfig &config) { return mcpPrefList(McpRegistry::ApprovedKey).contains(config.fingerprint()); }

// Whether a client started for one entry still runs what the other says, confined alike.
bool runsTheSame(const McpServerConfig &a, const McpServerConfig &b) {
    // The confinement settings are compared beside the fingerprint, so switching nothing but the
    // sandbox also makes load() end the old run.
    return a.fingerprint() == b.fingerprint() && a.sandboxed == b.sandboxed && a.hostNetwork == b.hostNetwork &&
           a.foreign == b.foreign;
}

QString mcpNotOnYet(const QString &key) {
    return QStringLiteral("Turn ") + mcpQuoted(key) + QStringLiteral(" on first: it comes from a file Quarnhold does not own.");
}
} // namespace

// An own entry needs only to be not disabled. A foreign one also needs an approval of its present
// fingerprint, so enabling it with setEnabled() alone does not turn it on.
bool McpRegistry::isOn(const McpServerConfig &config) {
    return isEnabled(config.key) && (!config.foreign || isApproved(config));
}

bool McpRegistry::isOn(const QString &key) const {
    const McpServerConfigPtr config = configOf(key);
    return config && isOn(*config);
}

// Searches the list as it was last loaded and does not load it, so before the first load it finds
// nothing. The result is null for an unknown key.
McpServerConfigPtr McpRegistry::configOf(const QString &key) const {
    for (const McpServerConfigPtr &config : _configs)
        if (config->key == key) return config;
    return nullptr;
}

bool McpRegistry::isOffByDefault(const QString &key) {
    const QString lower = key.toLower();
    for (const QLatin1String fragment : kOffByDefaultFragments)
        if (lower.contains(fragment)) return true;
    return false;
}

bool McpRegistry::isDevelopmentTooling(const QString &key) {
    const QString lower = key.toLower();
    return lower.contains(kOffByDefaultFragments[5]) || lower.contains(kOffByDefaultFragments[6]);
}

bool McpRegistry::isBrowserApp(const QString &key) { return namesBrowserApp(key); }

std::optional<QString> McpRegistry::defaultOffReason(const QString &key) {
    if (!isOffByDefault(key)) return std::nullopt;
    return QStringLiteral("Off by default — Quarnhold uses its own browser control, which works from a plain-words goal in "
                          "your signed-in Chrome. Turn this on if you want low-level, step-by-step control.");
}

// Swaps the apps when a different account signs in. With owner A recorded and B signed in, A's
// servers and three lists are stored under A's key, then B's stored ones are put into the file and
// the lists, and B becomes the owner. With nobody signed in, everything stays as it was.
void McpRegistry::followAccount() {
    const QString uid = signedInNow();
    if (uid.isEmpty() || _account == uid) return;
    auto &box = platform::prefs::KvBox::instance();
    // AccountKey is stored and says whose apps the file holds, while _account only remembers what
    // this registry has already settled.
    const QString owner = box.getString(AccountKey).value_or(QString());
    // Servers added before anyone's were told apart are taken to be the first account's.
    if (owner.isEmpty() || owner == uid) {
        if (owner.isEmpty()) box.setString(AccountKey, uid);
        _account = uid;
        return;
    }
    const QString file = McpConfig::quarnholdConfigPath();
    Json object = Json::object();
    if (!readOwnMcpFile(file, object)) {
        // Not a file this reader understands: it is left as it is, and still the owner's.
        qWarning().noquote() << "[mcp] the app's own file is not understood, so it stays as it is:" << file;
        // Set although the stored owner does not change: otherwise ensureLoaded() would see a
        // different account and load again on each call.
        _account = uid;
        return;
    }
    // The store holds what the file holds (env included): it lives in the owner-only app folder.
    const Json *servers = json::member(object, "mcpServers");
    Json kept = Json::object();
    kept["mcpServers"] = servers ? *servers : Json::object();
    const auto listJson = [](const QStringList &list) {
        Json out = Json::array();
        for (const QString &item : list) out.push_back(toStd(item));
        return out;
    };
    kept["disabled"] = listJson(mcpPrefList(DisabledKey));
    kept["seen"] = listJson(mcpPrefList(SeenKey));
    kept["approved"] = listJson(mcpPrefList(ApprovedKey));
    // Stored before the file is rewritten below, so a failed write does not cost the owner their
    // entries.
    box.setString(accountAppsKeyOf(owner), fromStd(kept.dump()));

    // An account without a stored record that is an object starts with no servers and with empty
    // lists.
    const Json mine = parseJson(box.getString(accountAppsKeyOf(uid)).value_or(QString()).toUtf8());
    const Json *myServers = mine.is_object() ? json::member(mine, "mcpServers") : nullptr;
    // Only mcpServers is exchanged. Other members of the file stay for whichever account is signed
    // in.
    object["mcpServers"] = myServers && myServers->is_object() ? *myServers : Json::object();
    // With no file and no servers to put in it, there is nothing to write and no empty file is
    // created.
    if (QFileInfo::exists(file) || !object["mcpServers"].empty()) {
        QString error;
        if (!McpConfig::writeConfigObject(file, object, &error)) {
            // The file is still the owner's: tried again at the next load.
            qWarning().noquote() << "[mcp] could not put this account's apps in place:" << error;
            return;
        }
    }
    // Reads one stored list and skips items that are not strings. A missing or malformed list
    // comes back empty.
    const auto listOf = [&mine](const char *key) {
        QStringList out;
        if (const Json *items = mine.is_object() ? json::member(mine, key) : nullptr; items && items->is_array())
            for (const Json &item : *items)
                if (item.is_string()) out << fromStd(item.get<std::string>());
        return out;
    };
    box.setStringList(DisabledKey, listOf("disabled"));
    box.setStringList(SeenKey, listOf("seen"));
    box.setStringList(ApprovedKey, listOf("approved"));
    box.setString(AccountKey, uid);
    _account = uid;
}

QCoro::Task<> McpRegistry::load() {
    QPointer self(this);
    // Has to come before discover(), because it may rewrite the app's own file, which is among
    // those read there.
    followAccount();
    QList<McpServerConfigPtr> configs = co_await McpConfig::discover();
    if (!self) co_return;
    configs = co_await withComputer(std::move(configs));
    if (!self) co_return;
    _configs = configs;
    // Runs before the check for stale clients, since isOn() there reads the disabled list that
    // this may extend.
    applyFirstRunDefaults();
    // The keys are collected first and looked up again below, because _clients may change while a
    // client is being stopped.
    QStringList stale;
    for (const auto &[clientKey, client] : _clients) {
        // A changed entry (another command, or a foreign one no longer approved) ends its run.
        const McpServerConfigPtr config = configOf(clientKey);
        if (!config || !isOn(*config) || !runsTheSame(*config, *client->config())) stale << clientKey;
    }
    for (const QString &clientKey : stale) {
        auto it = _clients.find(clientKey);
        if (it == _clients.end()) continue;
        McpClientPtr client = it->second;
        // Taken out of the map before the await, so that a clientFor() call in the meantime makes
        // a new client and does not get the one that is stopping.
        _clients.erase(it);
        co_await client->stop();
        if (!self) co_return;
    }
    _loaded = true;
    emit changed();
}

// Adds the entry from the _computerUse hook to the discovered ones. A missing hook, a null entry
// or an exception leaves the list as it is, so a failure here does not stop the load.
QCoro::Task<QList<McpServerConfigPtr>> McpRegistry::withComputer(QList<McpServerConfigPtr> configs) {
    if (!_computerUse.entry) co_return configs;
    try {
        auto entryTask = _computerUse.entry();
        const McpServerConfigPtr entry = co_await std::move(entryTask);
        if (!entry) co_return configs;
        // A configured entry with the same key wins over the hook's.
        const bool taken = std::any_of(configs.begin(), configs.end(),
                                       [&](const McpServerConfigPtr &c) { return c->key == entry->key; });
        if (!taken) configs << entry;
    } catch (...) {
    }
    co_return configs;
}

// Applies the off-by-default rule once per key. An entry named playwright is put on both lists
// when first met. If the person turns it on later, it is still on the seen list, so the next load
// leaves it on.
void McpRegistry::applyFirstRunDefaults() {
    QStringList seen = mcpPrefList(SeenKey);
    QStringList disabled = mcpPrefList(DisabledKey);
    bool added = false;
    for (const McpServerConfigPtr &config : _configs) {
        if (seen.contains(config->key)) continue;
        seen << config->key;
        added = true;
        if (isOffByDefault(config->key) && !disabled.contains(config->key)) disabled << config->key;
    }
    // Without a new key nothing has changed, and the stored lists are not written again.
    if (!added) return;
    auto &box = platform::prefs::KvBox::instance();
    box.setStringList(SeenKey, seen);
    box.setStringList(DisabledKey, disabled);
}

QCoro::Task<> McpRegistry::ensureLoaded() {
    const QString uid = signedInNow();
    // Also loads again when another account has signed in since. Being signed out does not cause a
    // reload by itself.
    if (!_loaded || (!uid.isEmpty() && _account != uid)) co_await load();
}

QCoro::Task<QStringList> McpRegistry::configuredKeys() {
    co_await ensureLoaded();
    QStringList keys;
    // Entries that are turned off are listed too.
    for (const McpServerConfigPtr &config : _configs) keys << config->key;
    co_return keys;
}

// Turning an entry on starts no server: that happens on its first use. Turning it off stops its
// plain client, and a foreign entry also loses its approval, so it takes approve() to turn it on
// again.
QCoro::Task<> McpRegistry::setEnabled(QString key, bool enabled) {
    QPointer self(this);
    QStringList disabled = mcpPrefList(DisabledKey);
    if (enabled) {
        disabled.removeAll(key);
    } else {
        if (!disabled.contains(key)) disabled << key;
        // Off again means asking again before a foreign entry runs.
        if (const McpServerConfigPtr config = configOf(key); config && config->foreign) {
            QStringList approved = mcpPrefList(ApprovedKey);
            approved.removeAll(config->fingerprint());
            platform::prefs::KvBox::instance().setStringList(ApprovedKey, approved);
        }
        if (auto it = _clients.find(key); it != _clients.end()) {
            McpClientPtr client = it->second;
            _clients.erase(it);
            co_await client->stop();
            if (!self) co_return;
        }
    }
    platform::prefs::KvBox::instance().setStringList(DisabledKey, disabled);
    emit changed();
}

// Loads the entries first if needed. The result is null for an unknown key and for an entry that
// is off, so callers cannot tell the two apart.
QCoro::Task<McpClientPtr> McpRegistry::clientFor(QString key, QString lane) {
    QPointer self(this);
    co_await ensureLoaded();
    if (!self) co_return McpClientPtr();
    const McpServerConfigPtr config = configOf(key);
    if (!config || !isOn(*config)) co_return McpClientPtr();
    // Only browser apps get a client per lane: "browseros" with lane "t1" is filed as
    // "browseros#t1", so tasks in different lanes do not share one server. Another app, or an
    // empty lane, uses the plain key.
    const QString clientKey = !lane.isEmpty() && isBrowserApp(key) ? key + u'#' + lane : key;
    // A copy: co_return of an lvalue moves from it.
    if (McpClientPtr existing = clientUnder(clientKey)) co_return existing;
    // Only made here. The server starts with the client's start(), or with its first callTool().
    McpClientPtr client = std::make_shared<McpClient>(config);
    // Nothing is awaited between the lookup above and this line, so two callers on one thread
    // cannot file two clients under the same key.
    _clients[clientKey] = client;
    co_return client;
}

McpClientPtr McpRegistry::clientUnder(const QString &clientKey) const {
    const auto it = _clients.find(clientKey);
    return it == _clients.end() ? nullptr : it->second;
}

// Looks under the plain key alone, so a client running for a lane does not count. It never starts
// a server, which lets the lookups below stay synchronous.
McpClientPtr McpRegistry::runningPlainClient(const QString &key) const {
    McpClientPtr client = clientUnder(key);
    return client && client->hasTransport() && client->isRunning() ? client : nullptr;
}

QString McpRegistry::withSandboxNetworkHint(const QString &error, const McpServerConfig &config) {
    // Remote servers, unsandboxed ones and those already allowed on the computer's network cannot
    // fail for this reason.
    if (!config.isStdio() || !config.sandboxed || config.hostNetwork) return error;
    // A fetch of this computer's own address that failed: in the sandbox's network there is
    // nothing there, which the app's own words never say.
    static const QRegularExpression loopback(QStringLiteral(R"((localhost|127\.\d+\.\d+\.\d+|\[::1\]|0\.0\.0\.0)(:\d+)?)"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression failed(
        QStringLiteral(R"(ECONNREFUSED|refused|fetch failed|unreachable|ETIMEDOUT|timed out|could not connect|failed to connect|Connect(ion)?Error)"),
        QRegularExpression::CaseInsensitiveOption);
    // Python's urllib says only that the connection was refused, not where to: said as what it may be.
    static const QRegularExpression refusedNowhere(QStringLiteral(R"(ConnectionRefusedError\(111|\[Errno 111\])"));
    // A URL, an IPv4 address or host= in the text means that the target is named. If it were
    // local, the first rule would have caught it, so the cautious hint would be misleading.
    static const QRegularExpression somewhere(QStringLiteral(R"(://|\b\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}\b|host=)"));
    const QString how = QStringLiteral("This app runs in the sandbox, whose network has no way to this computer's own services "
                                       "(localhost, the local network). If the person trusts it, they can switch on \"This "
                                       "computer's network\" for ") +
                        mcpQuoted(config.key) + QStringLiteral(" under Applications (MCP) in the agent's settings.");
    if (loopback.match(error).hasMatch() && failed.match(error).hasMatch()) return error + u'\n' + how;
    if (refusedNowhere.match(error).hasMatch() && !somewhere.match(error).hasMatch())
        return error + QStringLiteral("\nIf it was reaching a service on this computer: ") + how;
    return error;
}

// Takes the first source that has words: the text items of content joined by line breaks, then the
// error member, then a general sentence. Errors made by the client itself carry no content and are
// found in the second.
QString McpRegistry::errorTextOf(const Json &result, const QString &tool) {
    if (const Json *content = json::member(result, "content"); content && content->is_array()) {
        QStringList texts;
        for (const Json &item : *content) {
            if (!item.is_object()) continue;
            const QString text = json::text(item, "text");
            if (!text.trimmed().isEmpty()) texts << text;
        }
        const QString joined = texts.join(u'\n').trimmed();
        // Limits what a server can put into the answer: a longer text keeps 1200 characters and
        // gets an ellipsis.
        if (!joined.isEmpty()) return joined.size() > 1200 ? joined.left(1200) + QStringLiteral("…") : joined;
    }
    if (const QString error = json::text(result, "error").trimmed(); !error.isEmpty()) return error;
    return mcpQuoted(tool) + QStringLiteral(" failed and the app gave no reason");
}

// Goes through clientFor(), so an entry that is off is refused before any server starts. The
// client starts its server by itself when needed and returns failures as a result flagged isError,
// which is turned into an ok false answer here.
QCoro::Task<Json> McpRegistry::callTool(QString key, QString tool, Json arguments, QString lane) {
    QPointer self(this);
    McpClientPtr client = co_await clientFor(key, lane);
    if (!self || !client) co_return mcpFailure(noAppText(key));
    // Without the isAgentTool hook no tool of this app is allowed, so a missing hook refuses and
    // does not let calls through.
    if (key == ComputerKey && !(_computerUse.isAgentTool && _computerUse.isAgentTool(tool)))
        co_return mcpFailure(
            QStringLiteral("The Computer app does not offer ") + mcpQuoted(tool) +
            QStringLiteral(" to the agent. For anything on a web page use the browser instead — it is signed into the "
                           "user's accounts, which this is not. Managing the driver itself (updates, telemetry, "
                           "recording) belongs to Quarnhold, not to a task. Call mcp_tools(") +
            mcpQuoted(ComputerKey) + QStringLiteral(") for what IS available."));
    const Json result = co_await client->callTool(tool, std::move(arguments));
    // Uses the client's own config, which is the one its server was started with. The list in
    // _configs may have been reloaded during the call.
    if (json::isTrue(result, "isError")) co_return mcpFailure(withSandboxNetworkHint(errorTextOf(result, tool), *client->config()));
    co_return Json{{"ok", true}, {"app", toStd(key)}, {"tool", toStd(tool)}, {"result", result}};
}

// Applies the same filter as callTool(), so that a tool shown to the agent is also one it may
// call.
Json McpRegistry::offeredTools(const QString &key, const McpClientPtr &client) const {
    Json offered = Json::array();
    for (const Json &tool : client->tools()) {
        if (key == ComputerKey && !(_computerUse.isAgentTool && _computerUse.isAgentTool(json::text(tool, "name")))) continue;
        offered.push_back(tool);
    }
    return offered;
}

// Lists the tools of the plain client and starts it when it is not running. A server already
// running answers from the kept list without being asked again.
QCoro::Task<Json> McpRegistry::toolsFor(QString key) {
    QPointer self(this);
    McpClientPtr client = co_await clientFor(key, QString());
    if (!self || !client) co_return mcpFailure(noAppText(key));
    if (!client->hasTransport() || !client->isRunning()) {
        const bool started = co_await client->start();
        // Tested before the members are used again, because a start can take long enough for the
        // registry to go away.
        if (!self) co_return mcpFailure(noAppText(key));
        if (!started) {
            Json failure = mcpFailure(QStringLiteral("Could not start ") + mcpQuoted(key) + QStringLiteral(": ") +
                                      client->lastError().value_or(QStringLiteral("unknown")));
            // The server's last error lines go along as details, beside the short reason in error.
            if (const QString tail = client->stderrTail(); !tail.isEmpty()) failure["details"] = toStd(tail);
            co_return failure;
        }
        // The server is now running, which status() and advertisedApps() show, so listeners are
        // told.
        emit changed();
    }
    co_return Json{{"ok", true}, {"app", toStd(key)}, {"tools", offeredTools(key, client)}};
}

// Empty when the plain client is not running or has no such tool. It does not start the server to
// find out.
QString McpRegistry::descriptionFor(const QString &key, const QString &tool) const {
    if (McpClientPtr client = runningPlainClient(key))
        for (const Json &entry : client->tools())
            if (json::text(entry, "name") == tool) return json::text(entry, "description");
    return {};
}

// Nothing is returned alike for a server that is not running, an unknown tool and a tool without
// annotations, so a caller must not read an empty result as a statement by the server.
std::optional<Json> McpRegistry::annotationsFor(const QString &key, const QString &tool) const {
    if (McpClientPtr client = runningPlainClient(key))
        for (const Json &entry : client->tools())
            if (json::text(entry, "name") == tool) {
                const Json *annotations = json::member(entry, "annotations");
                if (annotations && annotations->is_object()) return *annotations;
                return std::nullopt;
            }
    return std::nullopt;
}

QCoro::Task<Json> McpRegistry::advertisedApps() {
    QPointer self(this);
    co_await ensureLoaded();
    Json apps = Json::array();
    if (!self) co_return apps;
    for (const McpServerConfigPtr &config : _configs) {
        // Development tooling is left out here even when the person has turned it on.
        if (!isOn(*config) || isDevelopmentTooling(config->key)) continue;
        Json row{{"key", toStd(config->key)}, {"running", false}};
        if (McpClientPtr client = runningPlainClient(config->key)) {
            row["running"] = true;
            // Set only on rows of running servers, since the count comes from a live client's
            // list.
            row["toolCount"] = client->tools().size();
        }
        apps.push_back(std::move(row));
    }
    co_return apps;
}

QCoro::Task<> McpRegistry::releaseLane(QString lane) {
    QPointer self(this);
    // An empty lane means the plain clients in clientFor(), and those are shared between tasks and
    // stay.
    if (lane.isEmpty()) co_return;
    // Lane "t1" ends "browseros#t1" and other clients filed with that suffix, while plain
    // "browseros" keeps running.
    const QString suffix = u'#' + lane;
    // The clients are moved here before the first await, so the walk over _clients is finished
    // before other code can change the map. The list also keeps them alive until they have
    // stopped.
    QList<McpClientPtr> released;
    for (auto it = _clients.begin(); it != _clients.end();) {
        if (it->first.endsWith(suffix)) {
            released << it->second;
            it = _clients.erase(it);
        } else {
            ++it;
        }
    }
    for (const McpClientPtr &client : released) co_await client->stop();
}

namespace {
// The names of a server's tools, as its tools/list gave them.
Json toolNamesOf(const Json &tools) {
    Json names = Json::array();
    if (!tools.is_array()) return names;
    for (const Json &tool : tools)
        if (tool.is_object() && tool.contains("name") && tool["name"].is_string()) names.push_back(tool["name"]);
    return names;
}
} // namespace

// Describes every configured entry, on or off. Servers that seem to run are asked for their tools
// first, so that running and toolCount reflect an answer received now.
QCoro::Task<Json> McpRegistry::status() {
    QPointer self(this);
    co_await ensureLoaded();
    if (!self) co_return Json::array();
    // A copy, because a load during the checks may replace _configs, and the rows below are
    // matched to clients by position.
    const QList<McpServerConfigPtr> configs = _configs;
    std::vector<McpClientPtr> clients;
    std::vector<QCoro::Task<bool>> checks;
    for (const McpServerConfigPtr &config : configs) {
        McpClientPtr client = runningPlainClient(config->key);
        // A null is kept for an entry without a running client, so clients lines up with configs.
        // checks has no such gaps.
        clients.push_back(client);
        if (client) checks.push_back(client->checkAlive());
    }
    // The checks are awaited together, so several silent servers cost about one AliveTimeout and
    // not one each.
    auto checking = platform::whenAll(std::move(checks));
    const std::vector<bool> alive = co_await std::move(checking);
    if (!self) co_return Json::array();
    Json rows = Json::array();
    std::size_t next = 0;
    for (qsizetype i = 0; i < configs.size(); ++i) {
        const McpServerConfig &config = *configs[i];
        const McpClientPtr &client = clients[size_t(i)];
        // next moves on only for a non-null client, since alive holds results for those alone.
        // With clients A, null, C and alive true, false, A reads position 0 and C reads position
        // 1.
        const bool running = client && alive[next++];
        const bool enabled = isOn(config);
        // Looked up again without asking whether it runs: a stopped or failed client still holds
        // the last error and the server's last words.
        const McpClientPtr known = clientUnder(config.key);
        Json row{{"key", toStd(config.key)},
                 {"transport", toStd(config.type)},
                 {"source", toStd(config.source)},
                 {"enabled", enabled},
                 {"running", running},
                 {"toolCount", running ? client->tools().size() : 0},
                 {"toolNames", running ? toolNamesOf(client->tools()) : Json::array()},
                 {"error", known && known->lastError() ? Json(toStd(*known->lastError())) : Json()}};
        if (known && known->lastErrorExplains()) row["errorExplains"] = true;
        if (config.isStdio()) {
            row["sandboxed"] = config.sandboxed;
            row["hostNetwork"] = config.hostNetwork;
        }
        if (config.foreign) {
            row["foreign"] = true;
            // Judged apart from the on and off switch: a foreign entry that was never approved
            // needs approval even if its key is not disabled.
            row["needsApproval"] = !isApproved(config);
        }
        // Only for a server that ended by itself. One stopped by the app has no last words to
        // show.
        if (!running && known && known->exited()) {
            row["exited"] = true;
            Json lines = Json::array();
            for (const QString &line : known->exitLines()) lines.push_back(toStd(line));
            row["stderr"] = std::move(lines);
        }
        // The dereference relies on defaultOffReason() having a value whenever isOffByDefault() is
        // true.
        if (!enabled && isOffByDefault(config.key)) row["offReason"] = toStd(*defaultOffReason(config.key));
        rows.push_back(std::move(row));
    }
    co_return rows;
}

QCoro::Task<Json> McpRegistry::importFrom(QString path) {
    QPointer self(this);
    // Checked first so that a wrong path or a folder gets its own message and is not reported as a
    // file without entries.
    if (!QFileInfo(path).isFile()) co_return mcpFailure(QStringLiteral("No file at ") + path);
    QList<McpServerConfigPtr> records = co_await McpConfig::_parse(path);
    if (!self) co_return mcpFailure(QStringLiteral("Could not import: the app is closing."));
    co_return co_await importRecords(std::move(records));
}

// Merges the records into the app's own file: a record replaces the entry with the same key, and
// other entries stay. If two records share a key, the later one is kept, while imported names the
// key twice.
QCoro::Task<Json> McpRegistry::importRecords(QList<McpServerConfigPtr> records) {
    QPointer self(this);
    if (records.isEmpty())
        co_return mcpFailure(QStringLiteral("No \"mcpServers\" entries found in that file."));
    const QString target = co_await McpConfig::quarnholdConfigFile();
    Json object = Json::object();
    if (!readOwnMcpFile(target, object))
        co_return mcpFailure(QStringLiteral("Could not import: ") + target + kNotUnderstood);
    Json servers = object.contains("mcpServers") ? object["mcpServers"] : Json::object();
    Json imported = Json::array();
    for (const McpServerConfigPtr &record : records) {
        servers[toStd(record->key)] = McpConfig::entryJson(*record);
        imported.push_back(toStd(record->key));
    }
    object["mcpServers"] = std::move(servers);
    QString error;
    if (!McpConfig::writeConfigObject(target, object, &error))
        co_return mcpFailure(QStringLiteral("Could not write ") + target + QStringLiteral(": ") + error);
    if (!self) co_return mcpFailure(QStringLiteral("Could not import: the app is closing."));
    // Reads everything back, so imported entries pass the first-run defaults: a playwright entry
    // not seen before arrives turned off.
    co_await load();
    co_return Json{{"ok", true}, {"imported", std::move(imported)}, {"into", toStd(QFileInfo(target).absoluteFilePath())}};
}

// The answer is prepared here, but writeOwnEntry() returns it only when the change was written.
// Otherwise the caller gets the failure.
QCoro::Task<Json> McpRegistry::setSandboxed(QString key, bool sandboxed) {
    return writeOwnEntry(key, [sandboxed](McpServerConfig &c) { c.sandboxed = sandboxed; },
                         Json{{"ok", true}, {"key", toStd(key)}, {"sandboxed", sandboxed}});
}

QCoro::Task<Json> McpRegistry::setHostNetwork(QString key, bool allowed) {
    return writeOwnEntry(key, [allowed](McpServerConfig &c) { c.hostNetwork = allowed; },
                         Json{{"ok", true}, {"key", toStd(key)}, {"hostNetwork", allowed}});
}

// Changes one setting of a local server: it alters a copy of the entry, writes that to the app's
// own file under the same key, ends the clients in use and loads again. Entries reached by URL are
// refused, since there is no local process to confine.
QCoro::Task<Json> McpRegistry::writeOwnEntry(QString key, std::function<void(McpServerConfig &)> change, Json answer) {
    QPointer self(this);
    co_await ensureLoaded();
    if (!self) co_return mcpFailure(QStringLiteral("The app is closing."));
    const McpServerConfigPtr config = configOf(key);
    if (!config || !config->isStdio())
        co_return mcpFailure(QStringLiteral("There is no app called ") + key + QStringLiteral(" that runs on this computer."));
    // Copying a foreign entry makes it the app's own: only one the person already turned on.
    if (config->foreign && !isApproved(*config)) co_return mcpFailure(mcpNotOnYet(key));
    const QString target = co_await McpConfig::quarnholdConfigFile();
    Json object = Json::object();
    if (!readOwnMcpFile(target, object))
        co_return mcpFailure(QStringLiteral("Could not change it: ") + target + kNotUnderstood);
    // The change goes into a copy because the loaded entry is shared with the clients made from
    // it.
    McpServerConfig changed = *config;
    change(changed);
    Json servers = object.contains("mcpServers") ? object["mcpServers"] : Json::object();
    // Kept in the product's own file, which is read last and so decides.
    servers[toStd(key)] = McpConfig::entryJson(changed);
    object["mcpServers"] = std::move(servers);
    QString error;
    if (!McpConfig::writeConfigObject(target, object, &error))
        co_return mcpFailure(QStringLiteral("Could not write ") + target + QStringLiteral(": ") + error);
    // A running server keeps the confinement it started with: it starts again on its next use.
    std::vector<McpClientPtr> stopping;
    for (auto it = _clients.begin(); it != _clients.end();) {
        // Covers the plain client and those of its lanes. For key "a" it takes "a" and "a#t1" but
        // not "ab", thanks to the separator.
        if (it->first == key || it->first.startsWith(key + u'#')) {
            stopping.push_back(it->second);
            it = _clients.erase(it);
        } else {
            ++it;
        }
    }
    for (const McpClientPtr &client : stopping) co_await client->stop();
    if (!self) co_return mcpFailure(QStringLiteral("The app is closing."));
    co_await load();
    co_return answer;
}

// Gathers what the person should see before turning on a foreign entry. Null for an unknown key
// and for the app's own entries, which need no approval.
QCoro::Task<Json> McpRegistry::approvalFor(QString key) {
    QPointer self(this);
    co_await ensureLoaded();
    if (!self) co_return Json();
    const McpServerConfigPtr config = configOf(key);
    if (!config || !config->foreign) co_return Json();
    Json args = Json::array();
    for (const QString &arg : config->args) args.push_back(toStd(arg));
    // Names without values: what the variables hold may be secret, so it stays out of the answer.
    Json envNames = Json::array();
    for (auto it = config->env.begin(); it != config->env.end(); ++it) envNames.push_back(toStd(it.key()));
    co_return Json{{"key", toStd(key)},
                   {"source", toStd(config->source)},
                   {"transport", toStd(config->type)},
                   {"command", toStd(config->command)},
                   {"args", std::move(args)},
                   {"envNames", std::move(envNames)},
                   {"url", config->url ? Json(toStd(*config->url)) : Json()},
                   {"fingerprint", toStd(config->fingerprint())}};
}

// fingerprint is the one approvalFor() gave out, which ties the approval to what the person
// actually looked at.
QCoro::Task<Json> McpRegistry::approve(QString key, QString fingerprint) {
    QPointer self(this);
    // What the file says now, not what was read when the card went up.
    co_await load();
    if (!self) co_return mcpFailure(QStringLiteral("The app is closing."));
    const McpServerConfigPtr config = configOf(key);
    if (!config) co_return mcpFailure(noAppText(key));
    // If the entry was altered in the meantime, the fingerprints differ and nothing is approved or
    // turned on.
    if (config->foreign && config->fingerprint() != fingerprint)
        co_return mcpFailure(mcpQuoted(key) + QStringLiteral(" changed since you looked at it. Look at it again before turning it on."));
    // Recorded before setEnabled() announces the change, so listeners that ask isOn() already find
    // the approval. An own entry skips this and is just enabled.
    if (config->foreign) {
        QStringList approved = mcpPrefList(ApprovedKey);
        if (!approved.contains(fingerprint)) approved << fingerprint;
        platform::prefs::KvBox::instance().setStringList(ApprovedKey, approved);
    }
    co_await setEnabled(key, true);
    if (!self) co_return mcpFailure(QStringLiteral("The app is closing."));
    co_return Json{{"ok", true}, {"key", toStd(key)}};
}

std::optional<QString> preferredBrowserApp(const Json &apps) {
    if (!apps.is_array()) return std::nullopt;
    for (const Json &app : apps) {
        // Only an explicit false rules an app out. Rows from advertisedApps() have no enabled
        // field and stay in the running.
        if (!app.is_object() || json::isFalse(app, "enabled")) continue;
        const Json *key = json::present(app, "key");
        const QString name = json::text(key ? key : json::member(app, "name"));
        // The first match in the given order wins, and the name is returned as written, not in its
        // stripped form.
        if (namesBrowserApp(name)) return name;
    }
    return std::nullopt;
}

} // namespace qh
