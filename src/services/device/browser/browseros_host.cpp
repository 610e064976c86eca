/*
 * Finds the running BrowserOS through the registry of connected apps, decides whether it can host
 * unattended editor tabs, and ties avatars to its browser profiles. Two channels are used:
 * DevTools on a local port for probing the browser and reading pages, and registry tool calls for
 * tabs, tab groups, profiles and windows. A readiness check comes before labelling, because it
 * stores the app key that labelling needs. Profile lookups share one name-matching routine, which
 * yields a single name, a clash or nothing, and a clash stops the work instead of picking a
 * profile. Answers about the port, the flags and the profiles are kept in the host for a limited
 * time or per browser socket, so most failures come back as an empty optional that callers must
 * tell apart from an empty list.
 */
#include "services/device/browser/browseros_host.h"
#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include "platform/async/sleep_for.h"
#include "platform/browser/devtools.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "services/device/browser/browseros_setup.h"
#include "services/device/browser/editor_avatar.h"
#include "services/mcp/mcp_registry.h"

namespace qh {

using platform::browser::DevTools;
using namespace std::chrono_literals;

namespace {
// All three must appear in the browser's command line for _hasKeepAliveFlags to say yes. They are
// searched as plain substrings, so their order does not matter.
const char *const keepRunningFlags[] = {"--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                                        "--disable-backgrounding-occluded-windows"};

QString beforeHash(const QString &url) { return url.section(u'#', 0, 0); }

// The exchange's reply, with an error reply told as method + ": " + error.
QCoro::Task<Json> exchangeOnce(QString socket, QString method, Json params, std::chrono::milliseconds replyLimit) {
    try {
        // method is passed without a move, unlike socket and params, because the handler below
        // still needs it for its message. Exceptions other than a refusal pass through unchanged.
        auto exchanging = DevTools::exchange(std::move(socket), method, std::move(params), 3s, replyLimit);
        Json reply = co_await std::move(exchanging);
        co_return reply;
    } catch (const platform::browser::DevToolsRefusal &refusal) {
        throw std::runtime_error((method + QStringLiteral(": ") + refusal.error).toStdString());
    }
}
} // namespace

BrowserOsHost &BrowserOsHost::instance() {
    // Built on the first call and shared by the whole process, so the kept port, session and
    // profile lists are common to all users of this instance.
    static BrowserOsHost host;
    return host;
}

// A registry set on the host takes the place of the shared one for each call made here.
McpRegistry &BrowserOsHost::_registry() { return registry ? *registry : McpRegistry::instance(); }

// Gives the port of a BrowserOS fit for unattended editors. An answer younger than 20 seconds is
// returned as it is, "no port" included, so a browser started right after a failed check can go
// unseen for up to 20 seconds.
QCoro::Task<std::optional<int>> BrowserOsHost::readyPort() {
    if (platform::now().micros() - checkedAt.micros() < 20'000'000) {
        const std::optional<int> cached = port;
        co_return cached;
    }
    auto checking = _checking.run([this] { return _check(); });
    const std::optional<int> answer = co_await std::move(checking);
    co_return answer;
}

// Turns a failed evaluation into "no port" and keeps that answer as well. The time is taken after
// the evaluation, so the 20 seconds in readyPort count from the end of the check and not from its
// start.
QCoro::Task<std::optional<int>> BrowserOsHost::_check() {
    std::optional<int> result;
    try {
        auto evaluating = _evaluate();
        result = co_await std::move(evaluating);
    } catch (const std::exception &) {
        result.reset();
    }
    port = result;
    checkedAt = platform::now();
    co_return result;
}

// Goes from app to port to socket to flags and gives up at the first step that fails. Only a
// browser that passes all four yields its port.
QCoro::Task<std::optional<int>> BrowserOsHost::_evaluate() {
    auto listing = _registry().advertisedApps();
    const Json apps = co_await std::move(listing);
    const std::optional<QString> key = preferredBrowserApp(apps);
    if (!key) co_return std::nullopt;
    // Stored before the port is probed, so label and profileContextFor can use the app even when
    // the browser turns out not to be ready.
    appKey = key;
    auto configured = _configuredCdpPort();
    const int cdpPort = (co_await std::move(configured)).value_or(defaultCdpPort);
    auto probing = _versionSocket(cdpPort);
    const std::optional<QString> socket = co_await std::move(probing);
    if (!socket) co_return std::nullopt;
    bool verdict = false;
    // The flag test opens a page in the browser, so its verdict, yes or no, is kept per socket
    // address. Chromium puts a new id in that address at each start, so a restarted browser,
    // perhaps with other flags, is tested again.
    if (const auto known = keepAliveBySocket.find(*socket); known != keepAliveBySocket.end()) {
        verdict = known->second;
    } else {
        auto testing = _hasKeepAliveFlags(cdpPort);
        verdict = co_await std::move(testing);
        keepAliveBySocket[*socket] = verdict;
    }
    // Without the flags an unattended editor tab in BrowserOS would stall.
    if (!verdict) co_return std::nullopt;
    co_return cdpPort;
}

// Reads the browser's own command line from its version page, since DevTools on a port someone
// else opened does not tell how the program was started. The page is closed again whatever the
// outcome.
QCoro::Task<bool> BrowserOsHost::_hasKeepAliveFlags(int cdpPort) {
    QString targetId;
    bool verdict = false;
    try {
        // A version page in a background window far off screen.
        const Json params{{"url", "chrome://version"}, {"newWindow", true}, {"background", true},
                          {"left", -30000},            {"top", -30000}};
        auto creating = _cdp(cdpPort, QStringLiteral("Target.createTarget"), params);
        const Json created = co_await std::move(creating);
        targetId = json::text(created, "targetId");
        if (!targetId.isEmpty()) {
            QString commandLine;
            // The page needs time to load, so each round waits first and then reads. An empty text
            // means "not there yet"; after 20 empty rounds the verdict stays false.
            for (int round = 0; round < 20 && commandLine.isEmpty(); ++round) {
                co_await platform::sleepFor(_flagsPoll);
                auto reading = _evaluateIn(cdpPort, targetId,
                                           QStringLiteral("(document.getElementById('command_line')||{}).innerText||''"));
                commandLine = co_await std::move(reading);
            }
            verdict = !commandLine.isEmpty();
            for (const char *flag : keepRunningFlags)
                if (!commandLine.contains(QLatin1String(flag))) verdict = false;
        }
    } catch (const std::exception &) {
        verdict = false;
    }
    // Closing stands after the handler because C++ allows no co_await inside one, and so it runs
    // on success and on failure alike. An error while closing is dropped and leaves the verdict as
    // it was.
    if (!targetId.isEmpty()) {
        try {
            const Json params{{"targetId", toStd(targetId)}};
            auto closing = _cdp(cdpPort, QStringLiteral("Target.closeTarget"), params);
            co_await std::move(closing);
        } catch (const std::exception &) {
        }
    }
    co_return verdict;
}

QStringList BrowserOsHost::_configCandidates() { return BrowserOsSetup::_configCandidates(); }

// The first candidate file with a usable port wins: {"ports": {"cdp": 9105}} gives 9105. A file
// that is absent, cannot be opened or holds no usable number passes the turn to the next, and
// nullopt leaves the caller to use defaultCdpPort.
QCoro::Task<std::optional<int>> BrowserOsHost::_configuredCdpPort() {
    for (const QString &candidate : _configCandidates()) {
        QFile file(candidate);
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) continue;
        const Json config = parseJson(file.readAll());
        const Json *ports = config.is_object() ? json::object(json::member(config, "ports")) : nullptr;
        const Json *cdp = ports ? json::member(*ports, "cdp") : nullptr;
        if (cdp && cdp->is_number() && cdp->get<double>() > 0) {
            const std::optional<qint64> whole = json::truncatedInt(cdp->get<double>());
            // The range is checked again on the whole number, before the narrowing to int, so
            // 70000 is turned down and the next file is tried.
            if (whole && *whole > 0 && *whole <= 65535) co_return int(*whole);
        }
    }
    co_return std::nullopt;
}

// Serves as the test of whether a browser answers on the port. A failed request, a status other
// than 200, a body that is no object and a missing socket address all give nullopt, so callers
// need no handler of their own.
QCoro::Task<std::optional<QString>> BrowserOsHost::_versionSocket(int cdpPort) {
    try {
        DevTools devtools(cdpPort);
        auto getting = devtools.get(QStringLiteral("/json/version"), 2s);
        const platform::net::Response response = co_await std::move(getting);
        if (!response.ok() || response.status != 200) co_return std::nullopt;
        const Json body = parseJson(response.body);
        if (!body.is_object()) co_return std::nullopt;
        const QString socket = json::string(body, "webSocketDebuggerUrl");
        if (socket.isEmpty()) co_return std::nullopt;
        co_return socket;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Unlike readyPort, this asks the browser anew on each call and looks neither at the registry nor
// at the keep-alive flags, so a socket here does not mean the browser is fit for editors.
QCoro::Task<std::optional<QString>> BrowserOsHost::cdpSocket() {
    auto configured = _configuredCdpPort();
    const int cdpPort = (co_await std::move(configured)).value_or(defaultCdpPort);
    auto probing = _versionSocket(cdpPort);
    const std::optional<QString> socket = co_await std::move(probing);
    co_return socket;
}

// Sends one command to the browser as a whole, not to a page. The socket is looked up for each
// command, so a browser restarted in between is reached at its new address; one that does not
// answer raises an error.
QCoro::Task<Json> BrowserOsHost::_cdp(int cdpPort, QString method, Json params) {
    auto probing = _versionSocket(cdpPort);
    const std::optional<QString> socket = co_await std::move(probing);
    if (!socket) throw std::runtime_error("BrowserOS disconnected");
    auto exchanging = exchangeOnce(*socket, std::move(method), std::move(params), 5s);
    Json result = co_await std::move(exchanging);
    co_return result;
}

// Runs an expression in one page. The page has its own socket, found by its id in the browser's
// target list. An unlisted page gives an empty string, which the polling in _hasKeepAliveFlags
// takes as "try again", while an unreadable list throws.
QCoro::Task<QString> BrowserOsHost::_evaluateIn(int cdpPort, QString targetId, QString expression) {
    DevTools devtools(cdpPort);
    auto getting = devtools.get(QStringLiteral("/json/list"), 3s);
    const platform::net::Response response = co_await std::move(getting);
    if (!response.ok()) throw std::runtime_error("BrowserOS did not list its pages");
    const Json targets = parseJson(response.body);
    if (!targets.is_array()) throw std::runtime_error("BrowserOS listed its pages in a form we cannot read");
    QString socket;
    for (const Json &target : targets)
        if (target.is_object() && json::text(target, "id") == targetId) {
            socket = json::text(target, "webSocketDebuggerUrl");
            break;
        }
    if (socket.isEmpty()) co_return QString();
    const Json params{{"expression", toStd(expression)}, {"returnByValue", true}};
    auto exchanging = exchangeOnce(socket, QStringLiteral("Runtime.evaluate"), params, 3s);
    const Json reply = co_await std::move(exchanging);
    // The evaluated object sits in the reply's own "result" member: {"result": {"type": "string",
    // "value": "abc"}} gives "abc". A missing or null value gives an empty string.
    const Json *value = json::path(reply, {"result", "value"});
    co_return value && !value->is_null() ? json::text(value) : QString();
}

// Joins the text items of a tool answer with line breaks, so label can split the result into lines
// again. An answer without a content array gives an empty string.
QString BrowserOsHost::_text(const Json &answer) {
    const Json *result = json::object(json::member(answer, "result"));
    const Json *content = result ? json::member(*result, "content") : nullptr;
    if (!content || !content->is_array()) return {};
    QStringList texts;
    for (const Json &item : *content)
        if (item.is_object()) texts << json::text(item, "text");
    return texts.join(u'\n');
}

// Calls one BrowserOS tool within a continuing session and throws when the answer is not ok, so
// callers may treat a returned answer as accepted. A refusal told only in the text still has to be
// looked for by the caller.
QCoro::Task<Json> BrowserOsHost::_tool(QString key, QString tool, Json arguments) {
    Json call{{"agentName", "quarnhold-editors"}};
    if (session) call["session"] = toStd(*session);
    // Copied in after the agent name and the session, so an argument with one of those names
    // replaces the value set above.
    if (arguments.is_object())
        for (auto it = arguments.begin(); it != arguments.end(); ++it) call[it.key()] = it.value();
    auto calling = _registry().callTool(key, tool, call);
    Json answer = co_await std::move(calling);
    // Read before the ok check, so a session handed out with a refused call is kept too. An answer
    // that names none leaves the current session in place.
    if (const Json *meta = json::path(answer, {"result", "_meta"}); meta && meta->is_object()) {
        const QString next = json::string(*meta, "com.browseros.neo/session");
        if (!next.isEmpty()) session = next;
    }
    if (!json::isTrue(answer, "ok")) {
        const Json *error = json::member(answer, "error");
        // The tool's own error is preferred; without one, a failed "tabs" call reads "BrowserOS
        // tabs failed".
        const QString failure = error && !error->is_null() ? json::text(error) : QStringLiteral("BrowserOS ") + tool + QStringLiteral(" failed");
        throw std::runtime_error(failure.toStdString());
    }
    co_return answer;
}

// Finds the editor's tab by its address, puts it in a tab group and returns that group's id, which
// a later call can pass as groupId to add another tab to it. It needs the app key that a readiness
// check stores. A failure is only logged and gives nullopt, so labelling does not stop the
// editor's work.
QCoro::Task<std::optional<QString>> BrowserOsHost::label(QString targetId, QString title, UrlOf currentUrl,
                                                         std::optional<QString> groupId) {
    if (!appKey || title.trimmed().isEmpty()) co_return std::nullopt;
    // Copied because a readiness check can assign appKey while this coroutine is suspended; all
    // calls below go to the same app.
    const QString key = *appKey;
    try {
        static const QRegularExpression tabLine(QStringLiteral("^\\[(\\d+)\\]\\s+(\\S+)"));
        std::optional<qint64> tabId;
        // The address is asked for again in each round, since a new tab may still be loading or
        // moving to another page. After 8 rounds without a match the search ends.
        for (int round = 0; round < 8 && !tabId; ++round) {
            std::optional<QString> url;
            if (currentUrl) {
                auto asking = currentUrl();
                url = co_await std::move(asking);
            }
            const QString wanted = beforeHash(url.value_or(QString()));
            if (!wanted.isEmpty()) {
                const Json listArgs{{"action", "list"}};
                auto listing = _tool(key, QStringLiteral("tabs"), listArgs);
                const Json listed = co_await std::move(listing);
                for (const QString &raw : _text(listed).split(u'\n')) {
                    const QRegularExpressionMatch match = tabLine.match(raw.trimmed());
                    if (!match.hasMatch() || beforeHash(match.captured(2)) != wanted) continue;
                    bool ok = false;
                    const qint64 id = match.captured(1).toLongLong(&ok);
                    if (ok) tabId = id;  // the last matching line wins
                }
            }
            if (!tabId) co_await platform::sleepFor(_labelPoll);
        }
        if (!tabId) {
            qDebug().noquote() << "could not find editor" << targetId << "in BrowserOS to label it";
            co_return std::nullopt;
        }
        // Joining the given group comes first. When its text reports a failure, for example
        // because the group is gone, the code goes on to make a new group for the tab.
        if (groupId && !groupId->isEmpty()) {
            const Json joinArgs{{"action", "create"}, {"pages", Json::array({*tabId})}, {"groupId", toStd(*groupId)}};
            auto joining = _tool(key, QStringLiteral("tab_groups"), joinArgs);
            const Json joined = co_await std::move(joining);
            if (!_text(joined).contains(QLatin1String("failed"))) {
                const std::optional<QString> kept = groupId;
                co_return kept;
            }
        }
        const QString trimmed = title.trimmed();
        // Titles of up to 40 characters stay whole. A longer one keeps 39 and gets an ellipsis, so
        // the result is again 40 long.
        const QString groupTitle = trimmed.size() <= 40 ? trimmed : trimmed.left(39) + QChar(0x2026);
        const Json createArgs{{"action", "create"}, {"pages", Json::array({*tabId})}, {"title", toStd(groupTitle)}};
        auto creating = _tool(key, QStringLiteral("tab_groups"), createArgs);
        const Json created = co_await std::move(creating);
        // Asks for at least 16 hexadecimal digits in the brackets, so a short tab number such as
        // "[12]" in the same text is not taken for the group's id.
        static const QRegularExpression groupPattern(QStringLiteral("\\[([0-9A-Fa-f]{16,})\\]"));
        const QRegularExpressionMatch found = groupPattern.match(_text(created));
        if (!found.hasMatch()) co_return std::nullopt;
        const QString newId = found.captured(1);
        // Sent only for a newly made group; a joined one keeps its colour. The colour comes from
        // the full title, not from the shortened one.
        const Json colourArgs{{"action", "update"}, {"groupId", toStd(newId)}, {"color", toStd(colorFor(title))}};
        auto colouring = _tool(key, QStringLiteral("tab_groups"), colourArgs);
        co_await std::move(colouring);
        co_return newId;
    } catch (const std::exception &e) {
        qDebug().noquote() << "labelling editor failed:" << e.what();
        co_return std::nullopt;
    }
}

// Picks a colour from the part of the title before the first middle dot, trimmed and in lower
// case, so "Anna · Draft" and "anna · Final" share one. The list of colours must not be empty, and
// changing its order or length changes which colour a title gets.
QString BrowserOsHost::colorFor(const QString &title) {
    const QString base = title.section(QChar(0x00B7), 0, 0).trimmed().toLower();
    quint32 h = 0;
    // For "ab" the value goes from 0 to 97 and then to 31 * 97 + 98 = 3105. The mask keeps it
    // within 31 bits, and unsigned arithmetic makes the overflow on long titles well defined.
    for (const QChar c : base) h = (31u * h + c.unicode()) & 0x7fffffffu;
    return colors.at(int(h % quint32(colors.size())));
}

// ---- profiles per avatar

QString BrowserOsHost::_normProfile(const QString &name) {
    // Letters, marks and digits of every script survive, and each run of other characters becomes
    // one space: "Anna-Maria (2)" gives "anna maria 2". A name made of signs alone becomes empty,
    // which matchProfile must check before comparing.
    static const QRegularExpression others(QStringLiteral("[^\\p{L}\\p{M}\\p{N}]+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString normal = name.toLower();
    normal.replace(others, QStringLiteral(" "));
    return normal.trimmed();
}

// Lets a profile match with or without the word "avatar" in front: "anna" gives "anna" and "avatar
// anna", while "avatar anna" gives itself and "anna". The name as given comes first, and that
// order counts in matchProfile.
QStringList BrowserOsHost::_nameKeys(const QString &normal) {
    QStringList keys{normal};
    const QString prefix = QStringLiteral("avatar ");
    if (normal.startsWith(prefix) && normal.size() > prefix.size()) keys << normal.mid(prefix.size()).trimmed();
    else keys << prefix + normal;
    return keys;
}

// Tries the exact name, then the normalised name, then the avatar's id, and stops at the first
// step that finds something. A result holds a name, a clash, or neither when no profile fits. With
// profiles "Anna" and "anna", the avatar "Anna" gets the first by its exact name, while "ANNA"
// gets a clash of both.
BrowserOsHost::ProfileMatch BrowserOsHost::matchProfile(const QString &avatarName, const QStringList &profileNames,
                                                        const QString &avatarId, const QStringList &otherAvatarNames) {
    QStringList candidates;
    for (const QString &name : profileNames)
        if (const QString trimmed = name.trimmed(); !trimmed.isEmpty()) candidates << trimmed;
    const QString exact = avatarName.trimmed();
    if (!exact.isEmpty() && candidates.contains(exact)) return ProfileMatch{{}, exact};
    const auto verdict = [](QStringList collected) {
        // Profiles with the very same name count as one here, so a clash lists at least two
        // different spellings.
        collected.removeDuplicates();
        if (collected.size() == 1) return ProfileMatch{{}, collected.first()};
        return ProfileMatch{collected, std::nullopt};
    };
    const auto collect = [&](const QString &key) {
        QStringList collected;
        for (const QString &candidate : candidates)
            if (_normProfile(candidate) == key) collected << candidate;
        return collected;
    };
    const QString normal = _normProfile(avatarName);
    // The first key with a hit decides: with profiles "anna" and "Avatar Anna", the avatar "ANNA"
    // gets "anna" and no clash, because the prefixed key is not reached.
    if (!normal.isEmpty())
        for (const QString &key : _nameKeys(normal))
            if (const QStringList collected = collect(key); !collected.isEmpty()) return verdict(collected);
    const QString id = _normProfile(avatarId);
    if (!id.isEmpty()) {
        // An id that reads as another avatar's name is that avatar's, not this one's.
        QSet<QString> excluded;
        for (const QString &other : otherAvatarNames) {
            const QString o = _normProfile(other);
            // Another avatar whose normalised name equals this one's is left out, so this avatar's
            // own name in the list does not block its id. Another avatar "Bob" blocks the ids
            // "bob" and "avatar bob".
            if (!o.isEmpty() && o != normal)
                for (const QString &key : _nameKeys(o)) excluded.insert(key);
        }
        if (!excluded.contains(id))
            if (const QStringList collected = collect(id); !collected.isEmpty()) return verdict(collected);
    }
    return ProfileMatch{};
}

// Takes the structured content when the answer has it; otherwise the first text item that decodes
// to an object with a "profiles" array. Entries that are not objects are dropped, and an answer
// without profiles gives an empty list.
QList<Json> BrowserOsHost::_profilesOf(const Json &answer) {
    const Json *result = json::object(json::member(answer, "result"));
    std::optional<Json> structured;
    if (result)
        if (const Json *given = json::member(*result, "structuredContent"); given && !given->is_null()) structured = *given;
    if (!structured && result)
        if (const Json *content = json::array(json::member(*result, "content")))
            for (const Json &item : *content) {
                if (!item.is_object()) continue;
                const Json decoded = parseJson(json::text(item, "text").toUtf8());
                if (decoded.is_object() && json::array(json::member(decoded, "profiles"))) {
                    structured = decoded;
                    break;
                }
            }
    QList<Json> profiles;
    if (structured && structured->is_object())
        if (const Json *listed = json::array(json::member(*structured, "profiles")))
            for (const Json &entry : *listed)
                if (entry.is_object()) profiles << entry;
    return profiles;
}

// A refused call and a browser without profiles both give an empty list here; profiles() is the
// one that tells them apart.
QCoro::Task<QList<Json>> BrowserOsHost::_listProfiles(QString app) {
    const Json listArgs{{"action", "list"}};
    auto calling = _registry().callTool(app, QStringLiteral("browser_profiles"), listArgs, QStringLiteral("editors"));
    const Json answer = co_await std::move(calling);
    if (!json::isTrue(answer, "ok")) co_return QList<Json>();
    co_return _profilesOf(answer);
}

// Gives the browser context in which an avatar's editors open, loading the profile if needed.
// Without a matching profile, or without a name, it falls back to the profile in the "Default"
// directory, but a clash gives nullopt. A found context is kept for 120 seconds under the trimmed,
// lower-case name.
QCoro::Task<std::optional<QString>> BrowserOsHost::profileContextFor(QString avatarName) {
    const QString key = avatarName.trimmed().toLower();
    if (const auto cached = profileContexts.find(key);
        cached != profileContexts.end() && platform::now().micros() - cached->second.second.micros() < 120'000'000) {
        const QString id = cached->second.first;
        co_return id;
    }
    try {
        std::optional<QString> app = appKey;
        if (!app) {
            auto listing = _registry().advertisedApps();
            const Json apps = co_await std::move(listing);
            app = preferredBrowserApp(apps);
        }
        if (!app) co_return std::nullopt;
        auto listing = _listProfiles(*app);
        const QList<Json> profiles = co_await std::move(listing);
        std::optional<Json> picked;
        if (!key.isEmpty()) {
            QStringList names;
            for (const Json &entry : profiles) names << json::text(entry, "name");
            const ProfileMatch match = matchProfile(avatarName, names);
            if (!match.clash.isEmpty()) {
                qDebug().noquote() << "two profiles look like " + QStringLiteral("\"") + avatarName + "\"'s: " +
                                          match.clash.join(QStringLiteral(", "));
                co_return std::nullopt;
            }
            // matchProfile returns trimmed names, so the entry's name is trimmed as well;
            // otherwise a profile with a space at its end would be matched and then not found.
            if (match.name)
                for (const Json &entry : profiles)
                    if (json::text(entry, "name").trimmed() == *match.name) {
                        picked = entry;
                        break;
                    }
        }
        if (!picked)
            for (const Json &entry : profiles)
                if (json::text(entry, "directory") == QLatin1String("Default")) {
                    picked = entry;
                    break;
                }
        if (!picked) co_return std::nullopt;
        QString context = json::text(*picked, "browserContextId");
        // A profile that is not loaded has no context to open tabs in. It is loaded by name, and
        // the list is read again for the id, with the directory telling which entry is the same
        // profile.
        if (!json::isTrue(*picked, "loaded") || context.isEmpty()) {
            const Json loadArgs{{"action", "load"}, {"name", toStd(json::text(*picked, "name"))}};
            auto loading = _registry().callTool(*app, QStringLiteral("browser_profiles"), loadArgs, QStringLiteral("editors"));
            co_await std::move(loading);
            auto relisting = _listProfiles(*app);
            const QList<Json> again = co_await std::move(relisting);
            // Drops the id from the first listing, so only one reported after the load can be
            // returned.
            context.clear();
            const QString directory = json::text(*picked, "directory");
            for (const Json &entry : again)
                if (json::text(entry, "directory") == directory) context = json::text(entry, "browserContextId");
        }
        context = context.trimmed();
        if (context.isEmpty()) co_return std::nullopt;
        // Only a found context is kept, so a failed lookup is tried again on the next call.
        profileContexts[key] = {context, platform::now()};
        qDebug().noquote() << "editors for " + (avatarName.isEmpty() ? QStringLiteral("(no avatar)") : "\"" + avatarName + "\"") +
                                  " in profile \"" + json::text(*picked, "name") + "\"";
        co_return context;
    } catch (const std::exception &e) {
        qDebug().noquote() << "profile lookup failed for \"" + avatarName + "\": " + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
}

// ---- profile list and lanes of the posting side

bool BrowserOsHost::isInstalled() { return BrowserOsSetup::isInstalled(); }

// Asks the registry each time instead of reusing appKey, so the profile and lane calls work
// without an earlier readiness check.
QCoro::Task<std::optional<QString>> BrowserOsHost::_browserOsApp() {
    auto listing = _registry().advertisedApps();
    const Json apps = co_await std::move(listing);
    co_return preferredBrowserApp(apps);
}

// Nullopt means the list could not be had, while an empty list means BrowserOS reported no
// profiles. With fresh set, the kept list is not read, but a successful answer still replaces it
// for later callers.
QCoro::Task<std::optional<QList<Json>>> BrowserOsHost::profiles(bool fresh) {
    if (!fresh && keptProfiles && platform::now().micros() - keptProfilesAt.micros() < profilesFreshMicros) {
        const std::optional<QList<Json>> kept = keptProfiles;
        co_return kept;
    }
    try {
        auto finding = _browserOsApp();
        const std::optional<QString> app = co_await std::move(finding);
        if (!app) co_return std::nullopt;
        const Json listArgs{{"action", "list"}};
        auto calling = _registry().callTool(*app, QStringLiteral("browser_profiles"), listArgs, QStringLiteral("editors"));
        const Json answer = co_await std::move(calling);
        // A refused listing leaves the kept one as it was.
        if (!json::isTrue(answer, "ok")) co_return std::nullopt;
        const QList<Json> listed = _profilesOf(answer);
        keptProfiles = listed;
        keptProfilesAt = platform::now();
        co_return listed;
    } catch (const std::exception &e) {
        qDebug().noquote() << "BrowserOS profile list failed:" << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<QStringList> BrowserOsHost::_otherAvatarNames(QString avatarId) {
    // The other names serve only to guard the match by id, so without an id they are not fetched.
    if (avatarId.trimmed().isEmpty()) co_return QStringList();
    auto asking = _avatarNames ? _avatarNames() : ownAvatarNames();
    const QStringList names = co_await std::move(asking);
    co_return names;
}

// Nullopt says that the profile list was not available; a match with neither name nor clash says
// that it was read and nothing fits. The callers treat the two differently.
QCoro::Task<std::optional<BrowserOsHost::ProfileMatch>> BrowserOsHost::_matchAvatar(QString avatarName, QString avatarId,
                                                                                    bool fresh) {
    auto listing = profiles(fresh);
    const std::optional<QList<Json>> listed = co_await std::move(listing);
    if (!listed) co_return std::nullopt;
    QStringList names;
    for (const Json &entry : *listed) names << json::text(entry, "name");
    auto others = _otherAvatarNames(avatarId);
    const QStringList otherNames = co_await std::move(others);
    std::optional<ProfileMatch> match = matchProfile(avatarName, names, avatarId, otherNames);
    co_return match;
}

// Works from the kept list when it is recent enough. The flag in the result is set to true once a
// list was read, so "no such profile" can be told from "could not ask".
QCoro::Task<BrowserOsHost::ProfileName> BrowserOsHost::profileNameFor(QString avatarName, QString avatarId) {
    auto matching = _matchAvatar(avatarName, avatarId, /*fresh=*/false);
    const std::optional<ProfileMatch> match = co_await std::move(matching);
    if (!match) co_return ProfileName{};
    co_return ProfileName{match->clash, true, match->name};
}

QString BrowserOsHost::profileClashMessage(const QString &avatarName, const QStringList &names) {
    QStringList quoted;
    for (const QString &name : names) quoted << u'"' + name + u'"';
    return QStringLiteral("Two BrowserOS profiles look like ") + avatarName + QStringLiteral("'s: ") +
           quoted.join(QStringLiteral(" and ")) +
           QStringLiteral(". Nothing was done from either, or from your own profile. Rename one in BrowserOS so only one "
                          "is named after ") +
           avatarName + QStringLiteral(", then try again.");
}

// Looks for text such as "Window 3 (" in the result. A result that is not a string is searched in
// its serialised form, so the words are found at whatever depth they lie.
bool BrowserOsHost::listsAWindow(const Json &result) {
    static const QRegularExpression window(QStringLiteral(R"(Window \d+ \()"));
    const QString text = result.is_string() ? json::text(&result) : QString::fromUtf8(dumpJson(result));
    return window.match(text).hasMatch();
}

// Points a lane at the avatar's profile before work is done in it. An empty binding means there
// was nothing to bind: no avatar, no lane, no profile list or no matching profile. A false one
// with a message means the work must not go on, and a true one means the lane is set.
QCoro::Task<BrowserOsHost::LaneBinding> BrowserOsHost::bindLaneToAvatar(QString lane, QString avatarName, QString avatarId) {
    if ((avatarName.trimmed().isEmpty() && avatarId.trimmed().isEmpty()) || lane.isEmpty()) co_return LaneBinding{};
    // Asks for a fresh list, so a profile renamed or added since the last listing is seen before
    // the lane is switched.
    auto matching = _matchAvatar(avatarName, avatarId, /*fresh=*/true);
    const std::optional<ProfileMatch> found = co_await std::move(matching);
    if (!found) co_return LaneBinding{};
    const ProfileMatch &match = *found;
    if (!match.clash.isEmpty()) co_return LaneBinding{false, profileClashMessage(avatarName, match.clash)};
    if (!match.name) co_return LaneBinding{};
    const QString refusal = QStringLiteral("BrowserOS would not switch to the profile \"") + *match.name +
                            QStringLiteral("\", so this was not done from another profile. Open BrowserOS, then try again.");
    // From here on a profile is known to belong to the avatar, so a failure returns the refusal
    // and not the empty binding, which would let the work run in another profile.
    try {
        auto finding = _browserOsApp();
        const std::optional<QString> app = co_await std::move(finding);
        if (!app) co_return LaneBinding{false, refusal};
        const Json setArgs{{"action", "set"}, {"name", toStd(*match.name)}};
        auto setting = _registry().callTool(*app, QStringLiteral("browser_target"), setArgs, lane);
        const Json set = co_await std::move(setting);
        if (!json::isTrue(set, "ok")) co_return LaneBinding{false, refusal};
        // Carries no profile name, unlike the load in profileContextFor, so it depends on the
        // target set just before on the same lane. Swapping the two calls would break that.
        const Json loadArgs{{"action", "load"}};
        auto loading = _registry().callTool(*app, QStringLiteral("browser_profiles"), loadArgs, lane);
        co_await std::move(loading);
        const Json windowArgs{{"action", "list"}};
        auto windowing = _registry().callTool(*app, QStringLiteral("windows"), windowArgs, lane);
        const Json windows = co_await std::move(windowing);
        const Json *result = json::member(windows, "result");
        // A window is made only when none is listed, so binding the same lane again does not open
        // another one each time.
        if (!listsAWindow(result ? *result : Json())) {
            const Json createArgs{{"action", "create"}};
            auto creating = _registry().callTool(*app, QStringLiteral("windows"), createArgs, lane);
            co_await std::move(creating);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "binding lane" << lane << "failed:" << e.what();
        co_return LaneBinding{false, refusal};
    }
    co_return LaneBinding{true, std::nullopt};
}

// ---- the posting-browser card's profiles

QCoro::Task<std::optional<QSet<QString>>> BrowserOsProfiles::names() {
    // Names are trimmed and put in lower case, so "Anna" and "anna" become one entry in the set.
    // Nullopt again means that the list could not be read.
    auto listing = BrowserOsHost::instance().profiles();
    const std::optional<QList<Json>> listed = co_await std::move(listing);
    if (!listed) co_return std::nullopt;
    QSet<QString> out;
    for (const Json &entry : *listed)
        if (const QString name = json::text(entry, "name").trimmed().toLower(); !name.isEmpty()) out.insert(name);
    co_return out;
}

// A QSet has no fixed order, so the names are sorted to give the same result, and the same order
// in a clash, each time. No id is passed, so only the name steps of matchProfile apply.
BrowserOsHost::ProfileMatch BrowserOsProfiles::match(const QString &avatarName, const QSet<QString> &names) {
    QStringList sorted(names.begin(), names.end());
    sorted.sort();
    return BrowserOsHost::matchProfile(avatarName, sorted);
}

// Reports success only when a matching profile already exists; it makes none itself. A clash is
// returned as an error with the names to sort out.
QCoro::Task<Json> BrowserOsProfiles::create(QString avatarName) {
    const QString name = avatarName.trimmed();
    if (name.isEmpty()) co_return Json{{"ok", false}, {"error", "The avatar has no name."}};
    auto listing = names();
    const std::optional<QSet<QString>> known = co_await std::move(listing);
    // When the list could not be read, the check is skipped and the person gets the same request
    // to add the profile by hand as when no profile matches.
    if (known) {
        const BrowserOsHost::ProfileMatch found = match(name, *known);
        if (!found.clash.isEmpty())
            co_return Json{{"ok", false}, {"error", toStd(BrowserOsHost::profileClashMessage(name, found.clash))}};
        if (found.name) co_return Json{{"ok", true}, {"renamed", true}, {"existed", true}};
    }
    // Where BrowserOS's program and profile folder lie is not known on this computer, so the
    // person adds the profile in BrowserOS.
    co_return Json{{"ok", false},
                   {"error", toStd(QStringLiteral("Quarnhold could not find BrowserOS on this computer to add a profile. "
                                                  "In BrowserOS, add a profile yourself and name it \"") +
                                   name + QStringLiteral("\"."))}};
}

} // namespace qh
