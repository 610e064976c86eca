/*
 * Speaks JSON-RPC with one MCP server at a time: start() makes a transport, does the initialize
 * handshake and reads the tool list, and callTool() first starts a server that is not running.
 * request() files a slot in _pending under a new id and waits on it, onMessage() fills the slot
 * when the answer with that id arrives, and ended() fails the waiting slots when the current
 * transport finishes. _transport, _running, _stopping and _exited are shared by these steps, so
 * code that resumes after an await must expect them to have changed. Failures are kept as text in
 * _lastError or returned as an error result.
 */
#include "services/mcp/mcp_client.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/with_timeout.h"
#include "platform/json_fields.h"
#include "platform/os/sandbox.h"
#include "platform/text/text_forms.h"

namespace qh {

namespace {

// The slot is taken by value so that it outlives its entry in _pending, which onMessage() and
// ended() remove before they fill it.
QCoro::Task<Json> awaitMcpAnswer(std::shared_ptr<platform::ResultSlot<Json>> slot) { co_return co_await slot->take(); }

QString quotedKey(const McpServerConfig &config) { return u'"' + config.key + u'"'; }

// Uses the same isError flag that a server sets on its own failed tool results, so a caller tests
// one field for both kinds of failure.
Json mcpErrorResult(const QString &text) { return Json{{"isError", true}, {"error", toStd(text)}}; }

} // namespace

// Calling an empty std::function throws, so a missing factory is replaced here and runStart() can
// call _factory without a test.
McpClient::McpClient(McpServerConfigPtr config, TransportFactory factory)
    : _config(std::move(config)), _factory(factory ? std::move(factory) : TransportFactory(&McpTransport::forConfig)) {}

McpClient::~McpClient() {
    _incoming.cancel();
    // Nobody can await the stop any more: a stdio transport still reaps its child.
    if (_transport) platform::fireAndForget(_transport->stop(), QStringLiteral("[mcp] stop"));
}

// Rethrows the stored exception to sort it by type, so error must not be null. A timed-out
// tools/call on the key files reads: TimeoutException: tools/call timed out on "files".
QString McpClient::failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const McpTimeoutError &e) {
        return QStringLiteral("TimeoutException: ") + QString::fromUtf8(e.what());
    } catch (const McpStateError &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return platform::errorText(std::current_exception());
    }
}

QString McpClient::valueText(const Json &value) { return platform::text::defaultText(value); }

// Brings a server's tool item into one form: the schema is accepted under either spelling but kept
// as input_schema, and is an empty object when the item has none. Annotations are copied only when
// they are an object.
std::optional<Json> McpClient::toolEntry(const Json &item) {
    if (!item.is_object()) return std::nullopt;
    const QString name = json::text(item, "name");
    if (name.isEmpty()) return std::nullopt;
    Json entry{{"name", toStd(name)}, {"description", toStd(json::text(item, "description"))}};
    const Json *schema = json::firstPresent(item, {"inputSchema", "input_schema"});
    entry["input_schema"] = schema ? *schema : Json::object();
    if (const Json *annotations = json::member(item, "annotations"); annotations && annotations->is_object())
        entry["annotations"] = *annotations;
    return entry;
}

QString McpClient::stderrTail() const { return _transport ? _transport->diagnosticTail() : _endedTail; }

QStringList McpClient::exitLines() const {
    QStringList secrets;
    for (const auto *pairs : {&_config->env, &_config->headers})
        for (const QString &value : *pairs)
            // A value this short would blank ordinary words; it is no secret worth the noise.
            if (value.size() >= 4) secrets << value;
    // Longest first, so a value holding another is blanked whole.
    std::sort(secrets.begin(), secrets.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QStringList lines;
    const QStringList all = stderrTail().split(u'\n');
    // Walks back from the end so that the newest lines are the ones kept, and prepend() restores
    // their written order. Blank lines do not count towards ExitLineCount.
    for (auto it = all.rbegin(); it != all.rend() && lines.size() < ExitLineCount; ++it) {
        QString line = it->trimmed();
        if (line.isEmpty()) continue;
        // Blanked before the line is cut: a cut through the middle of a value would leave a piece
        // that no longer matches it.
        for (const QString &secret : secrets) line.replace(secret, QStringLiteral("•••"));
        // A line of 250 characters becomes 199 characters and the ellipsis, 200 together.
        if (line.size() > ExitLineLength) line = line.left(ExitLineLength - 1) + QStringLiteral("…");
        lines.prepend(line);
    }
    return lines;
}

QCoro::Task<bool> McpClient::start() {
    // The lambda below captures a bare this, so the frame holds a strong pointer until the shared
    // start is over.
    auto keep = shared_from_this();
    auto starting = _starting.run([this] { return runStart(); });
    co_return co_await std::move(starting);
}

// Returns true for a server already running, or once initialize and tools/list have both
// succeeded. The failing ways out leave the reason in _lastError, and those after the transport
// has started also go through stop().
QCoro::Task<bool> McpClient::runStart() {
    auto keep = shared_from_this();
    // Both are tested because ended() clears _running but leaves _transport set: a server that
    // exited is started anew here.
    if (_transport && _running) co_return true;
    // Left over from the run before. If _stopping stayed set, ended() would take a later exit of
    // the new server for a requested stop.
    _exited = false;
    _stopping = false;
    _endedTail.clear();
    // Kept in a local until its start succeeds, so a failed start does not replace _transport.
    McpTransportPtr transport = _factory(_config);
    try {
        co_await transport->start();
    } catch (...) {
        _lastError = QStringLiteral("could not start: ") + failureText(std::current_exception());
        co_return false;
    }
    _incoming.cancel();
    _transport = transport;
    // The listener and the end watcher hold the client weakly. A strong pointer in the callback
    // would form a cycle, since the client itself holds the transport that calls it.
    std::weak_ptr<McpClient> weak = weak_from_this();
    _incoming = transport->listen([weak](const Json &message) {
        if (auto self = weak.lock()) self->onMessage(message);
    });
    platform::fireAndForget(watchEnd(weak, transport), QStringLiteral("[mcp] end"));

    try {
        Json params{{"protocolVersion", toStd(McpTransport::ProtocolVersion)},
                    {"capabilities", Json::object()},
                    {"clientInfo", {{"name", "quarnhold"}, {"version", "1.0.0"}}}};
        const Json answer = co_await request(QStringLiteral("initialize"), std::move(params), InitializeTimeout);
        if (const Json *error = json::member(answer, "error")) {
            _lastError = QStringLiteral("initialize failed: ") + valueText(*error);
            co_await stop();
            co_return false;
        }
        const Json *result = json::member(answer, "result");
        // A missing or non-object result is treated as an empty object and does not fail the
        // handshake.
        const Json info = result && result->is_object() ? *result : Json::object();
        // The transport learns the server's protocol version before the next message goes out. The
        // initialized notification must then come before tools/list, as the protocol orders it.
        transport->onInitialized(json::text(info, "protocolVersion"));
        notify(QStringLiteral("notifications/initialized"));
        _running = true;
        co_await refreshTools();
        // refreshTools() reports a failure through this flag, because its empty array may also
        // mean a server without tools.
        if (_toolsRead) {
            _lastError.reset();
            co_return true;
        }
    } catch (...) {
        _lastError = QStringLiteral("handshake failed: ") + failureText(std::current_exception());
    }
    // The explanation takes the place of the raw failure. The same text goes into both fields, so
    // lastErrorExplains() holds until _lastError changes.
    if (_config->sandboxed)
        if (std::optional<QString> hidden = hiddenBySandboxText(stderrTail())) _lastError = _explanation = std::move(*hidden);
    // Stands after the handler because C++ does not allow co_await inside a catch block.
    co_await stop();
    co_return false;
}

// Takes the path the server called missing and looks for it from outside the sandbox: if the file
// is there, the sandbox hid it. For Node's message about /tmp/srv/index.js, with that file present
// and no hidden place matching, the text names the folder /tmp/srv and says that the sandbox has a
// /tmp of its own.
std::optional<QString> McpClient::hiddenBySandboxText(const QString &stderrTail,
                                                      std::optional<QList<platform::os::CredentialPlace>> hidden) {
    // How each runtime says its program is not there: Node, Python, a program started directly
    // (the sandbox's own exec), sh (dash), bash and zsh, Perl, Ruby.
    static const QRegularExpression missing[] = {
        QRegularExpression(QStringLiteral(R"(Cannot find module '([^']+)')")),
        QRegularExpression(QStringLiteral(R"(can't open file '([^']+)': \[Errno 2\])")),
        QRegularExpression(QStringLiteral(R"(execvp (/\S+): No such file or directory)")),
        QRegularExpression(QStringLiteral(R"(\b(?:sh|dash): \d+: (?:cannot open|Can't open) (/[^\n:]+))")),
        QRegularExpression(QStringLiteral(R"(\b(?:bash|sh): (/[^\n:]+): No such file or directory)")),
        QRegularExpression(QStringLiteral(R"(\bzsh: no such file or directory: (/[^\n]+))")),
        QRegularExpression(QStringLiteral(R"re(Can't open perl script "([^"]+)": No such file or directory)re")),
        QRegularExpression(QStringLiteral(R"(No such file or directory -- (/[^\n(]+?) \(LoadError\))")),
    };
    QString path;
    // The first pattern that matches decides. Each keeps the path in its first group, so a new
    // pattern has to do the same and make its other groups non-capturing.
    for (const QRegularExpression &said : missing)
        if (const QRegularExpressionMatch m = said.match(stderrTail); m.hasMatch()) {
            path = m.captured(1);
            break;
        }
    if (path.isEmpty()) return std::nullopt;
    // A bare package name is a missing dependency, not a hidden folder.
    if (!path.startsWith(u'/') || !QFileInfo::exists(path)) return std::nullopt;
    const QString folder = QFileInfo(path).absolutePath();
    // Why it is not there: a place the sandbox hides (a credential folder, the app's own data)
    // before the sandbox's /tmp of its own, since a home may itself lie in /tmp.
    QString why;
    const QList<platform::os::CredentialPlace> places = hidden ? *hidden : platform::os::Sandbox::current().hidden;
    for (const platform::os::CredentialPlace &place : places) {
        const QString at = QDir::cleanPath(place.path);
        // The added slash keeps /home/a/.ssh from matching /home/a/.sshkeys/x, and a place that is
        // a single file matches only itself. An empty place is skipped because the slash alone
        // would match any absolute path.
        if (at.isEmpty() || !(path == at || (place.folder && path.startsWith(at + u'/')))) continue;
        why = place.kind == platform::os::CredentialKind::appPrivate
                  ? QStringLiteral(", which keeps %1 (Quarnhold's own data) hidden").arg(at)
                  : QStringLiteral(", which hides %1 from every program because it holds passwords or keys").arg(at);
        break;
    }
    if (why.isEmpty() && (path.startsWith(QLatin1String("/tmp/")) || path.startsWith(QLatin1String("/var/tmp/"))))
        why = QStringLiteral(", which has a /tmp of its own");
    // The three texts go into one arg() call, which replaces in a single pass, so a path that
    // itself contains %2 is not filled in again. The reason may be empty, and the sentence then
    // ends without one.
    return QStringLiteral("its program %1 is on this computer, but its folder %2 is not visible inside the sandbox the app runs in%3. "
                          "Move the server's folder into your home folder (outside hidden folders) and point its entry there, "
                          "or, if you trust it, switch its Sandbox off under Applications (MCP) in the agent's settings.")
        .arg(path, folder, why);
}

// Static and holding a weak pointer, so waiting for the end does not keep the client alive. The
// transport is passed on for ended() to compare.
QCoro::Task<> McpClient::watchEnd(std::weak_ptr<McpClient> weak, McpTransportPtr transport) {
    co_await transport->done();
    if (auto self = weak.lock()) self->ended(transport);
}

void McpClient::ended(const McpTransportPtr &transport) {
    // The end of a transport that was already replaced or dropped must not touch the state of the
    // current run.
    if (transport != _transport) return;
    _endedTail = transport->diagnosticTail();
    _exited = !_stopping;
    _running = false;
    // An error recorded earlier says more than this general one and is kept.
    if (!_lastError) _lastError = QStringLiteral("the server stopped");
    // The map is emptied first, because a waiter resumed by setError() may add to _pending or
    // erase from it during the loop.
    auto pending = std::exchange(_pending, {});
    const std::string text = QStringLiteral("MCP server %1 exited").arg(quotedKey(*_config)).toStdString();
    for (auto &[id, slot] : pending) slot->setError(std::make_exception_ptr(McpStateError(text)));
}

void McpClient::onMessage(const Json &message) {
    const std::optional<qint64> id = json::optInt(message, "id");
    // Messages without an integer id, such as notifications, are dropped here.
    if (!id) return;
    const auto it = _pending.find(*id);
    // An answer that comes after its request timed out finds no slot and is ignored.
    if (it == _pending.end()) return;
    auto slot = it->second;
    _pending.erase(it);
    slot->setValue(message);
}

void McpClient::notify(const QString &method) {
    if (!_transport) return;
    platform::fireAndForget(_transport->send(Json{{"jsonrpc", "2.0"}, {"method", toStd(method)}}), QStringLiteral("[mcp] notify"));
}

// Returns the whole JSON-RPC answer, so a server's error comes back as a value with an error
// member, while a time-out or the server's end throws. A timeout of zero or less means
// DefaultTimeout.
QCoro::Task<Json> McpClient::request(QString method, Json params, Micros timeout, bool recoverSession) {
    auto keep = shared_from_this();
    McpTransportPtr used = _transport;
    const qint64 id = _nextId++;
    auto slot = std::make_shared<platform::ResultSlot<Json>>();
    // Filed before the send, so that even an immediate answer finds its slot.
    _pending[id] = slot;
    if (used) {
        // params is copied here and not moved, since the repeat after a recovery needs it again.
        Json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", toStd(method)}, {"params", params}};
        platform::fireAndForget(used->send(std::move(message)), QStringLiteral("[mcp] send"));
    }
    Json answer;
    try {
        auto waiting = platform::withTimeout(awaitMcpAnswer(slot), timeout.count() > 0 ? timeout : DefaultTimeout);
        answer = co_await std::move(waiting);
    } catch (const platform::TimeoutError &) {
        _pending.erase(id);
        throw McpTimeoutError(QStringLiteral("%1 timed out on %2").arg(method, quotedKey(*_config)).toStdString());
    }
    const Json *error = json::member(answer, "error");
    const bool expired = error && error->is_object() && json::isTrue(json::path(*error, {"data", "sessionExpired"}));
    // The repeat runs with recoverSession false, so a second expiry goes back to the caller and
    // does not loop. initialize is left out because recovery itself runs it. If the recovery
    // fails, the caller gets the first error answer.
    if (recoverSession && expired && method != QLatin1String("initialize")) {
        auto recovering = _recovering.run([this, used] { return recover(used); });
        if (co_await std::move(recovering)) {
            auto again = request(method, std::move(params), timeout, false);
            co_return co_await std::move(again);
        }
    }
    co_return answer;
}

QCoro::Task<bool> McpClient::recover(McpTransportPtr used) {
    auto keep = shared_from_this();
    // Stops the transport only if it is the one that reported the expiry. When another request has
    // already brought up a new one, that one stays and start() returns at once if it is running.
    if (_transport == used) co_await stop();
    co_return co_await start();
}

QCoro::Task<Json> McpClient::refreshTools(Micros timeout) {
    auto keep = shared_from_this();
    if (!_transport) co_return Json::array();
    Json answer;
    try {
        // No session recovery during a start: recover() would wait for the very start that is
        // waiting for this request.
        answer = co_await request(QStringLiteral("tools/list"), Json::object(), timeout, !_starting.isRunning());
    } catch (...) {
        _lastError = QStringLiteral("tools/list failed: ") + failureText(std::current_exception());
        _toolsRead = false;
        co_return Json::array();
    }
    if (const Json *error = json::member(answer, "error")) {
        _lastError = QStringLiteral("tools/list failed: ") + valueText(*error);
        _toolsRead = false;
        co_return Json::array();
    }
    _toolsRead = true;
    Json tools = Json::array();
    // An answer without a tools array counts as a successful read of an empty list and replaces
    // _tools.
    if (const Json *list = json::path(answer, {"result", "tools"}); list && list->is_array())
        for (const Json &item : *list)
            if (auto entry = toolEntry(item)) tools.push_back(std::move(*entry));
    _tools = tools;
    co_return tools;
}

QCoro::Task<bool> McpClient::checkAlive() {
    auto keep = shared_from_this();
    if (!_transport || !_running) co_return false;
    // The short time-out bounds the check. A successful one also brings _tools up to date.
    co_await refreshTools(AliveTimeout);
    bool alive = _toolsRead;  // a copy: QCoro moves what it is given
    co_return alive;
}

QCoro::Task<Json> McpClient::callTool(QString name, Json arguments) {
    auto keep = shared_from_this();
    if (!_transport || !_running) {
        if (!co_await start())
            co_return mcpErrorResult(QStringLiteral("the %1 app is not running: ").arg(quotedKey(*_config)) +
                                     _lastError.value_or(QStringLiteral("unknown")));
    }
    Json answer;
    try {
        Json params{{"name", toStd(name)}, {"arguments", arguments.is_null() ? Json::object() : std::move(arguments)}};
        answer = co_await request(QStringLiteral("tools/call"), std::move(params), DefaultTimeout);
    } catch (...) {
        co_return mcpErrorResult(failureText(std::current_exception()));
    }
    if (const Json *error = json::member(answer, "error")) co_return mcpErrorResult(valueText(*error));
    const Json *result = json::member(answer, "result");
    // A missing or non-object result becomes an empty object, which callers read as success
    // without content.
    co_return result && result->is_object() ? *result : Json::object();
}

QCoro::Task<> McpClient::stop() {
    auto keep = shared_from_this();
    _running = false;
    _toolsRead = false;
    _incoming.cancel();
    if (McpTransportPtr transport = _transport) {
        // A server that already exited keeps that said; one stopped here did not exit.
        if (!_exited) _stopping = true;
        co_await transport->stop();
        // _transport may have been replaced during the await, so only the transport stopped here
        // is dropped. Its tail is saved first, for stderrTail() to return later.
        if (_transport == transport) {
            _endedTail = transport->diagnosticTail();
            _transport.reset();
        }
    }
}

} // namespace qh
