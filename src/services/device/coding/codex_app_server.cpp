#include "services/device/coding/codex_app_server.h"

#include "platform/os/sandbox.h"

#include <QDebug>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPointer>
#include <stdexcept>
#include <csignal>
#include <sys/types.h>
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/result_slot.h"
#include "platform/async/with_timeout.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

constexpr int kCodexErrorTailLines = 200;
// A standard-error line is only ever shown in part; longer ones are cut there.
constexpr qsizetype kCodexErrorLineBytes = 4096;

class CodexRequestFailed : public std::runtime_error {
public:
    explicit CodexRequestFailed(const QString &why) : std::runtime_error(why.toStdString()) {}
};

// Strict UTF-8: any byte sequence the decoder had to replace changes the round trip.
bool isStrictUtf8(const QByteArray &bytes) { return QString::fromUtf8(bytes).toUtf8() == bytes; }

std::exception_ptr codexFailure(const QString &why) { return std::make_exception_ptr(CodexRequestFailed(why)); }

Json codexTextInput(const QString &text) {
    return Json::array({Json{{"type", "text"}, {"text", toStd(text)}}});
}

Json codexThreadSettings(Json params, const QString &model) {
    if (!model.isEmpty()) params["model"] = toStd(model);
    params["modelProvider"] = "quarnhold";
    params["sandbox"] = "workspace-write";
    params["approvalsReviewer"] = "user";
    params["approvalPolicy"] = "on-request";
    return params;
}

QString codexIdIn(const Json &result, std::string_view key) {
    return json::text(json::path(result, {key, "id"})).trimmed();
}

} // namespace

struct CodexAppServer::Pending {
    std::shared_ptr<platform::ResultSlot<Json>> slot = std::make_shared<platform::ResultSlot<Json>>();
};

struct CodexAppServer::Listeners {
    bool closed = false;
    qint64 next = 0;
    QList<std::pair<qint64, EventListener>> list;
};

CodexAppServer::CodexAppServer(QString home, QString program, QString token, quint16 bridgePort, QStringList writable)
    : _home(std::move(home)), _program(std::move(program)), _token(std::move(token)), _bridgePort(bridgePort),
      _writable(std::move(writable)),
      _listeners(std::make_shared<Listeners>()) {}

CodexAppServer::~CodexAppServer() {
    *_alive = false;
    _failPending(QStringLiteral("The coding agent was shut down."));
    if (QProcess *process = std::exchange(_process, nullptr)) {
        process->disconnect();
        process->kill();
        process->waitForFinished(3000);
        delete process;
    }
}

platform::Subscription CodexAppServer::listen(EventListener listener) {
    const qint64 id = ++_listeners->next;
    _listeners->list.append({id, std::move(listener)});
    return platform::Subscription([weak = std::weak_ptr(_listeners), id] {
        if (auto l = weak.lock()) l->list.removeIf([id](const auto &entry) { return entry.first == id; });
    });
}

void CodexAppServer::_emit(const CodexEvent &event) {
    if (_listeners->closed) return;
    // A listener may cancel itself or another while we deliver.
    const auto listeners = _listeners;
    const auto snapshot = listeners->list;
    for (const auto &[id, listener] : snapshot) {
        const bool still = std::any_of(listeners->list.cbegin(), listeners->list.cend(),
                                       [id = id](const auto &entry) { return entry.first == id; });
        if (still && !listeners->closed) listener(event);
    }
}

void CodexAppServer::dispose() {
    _listeners->closed = true;
    _listeners->list.clear();
}

bool CodexAppServer::writes(const QString &folder) const {
    const QString f = QDir::cleanPath(folder);
    for (const QString &w : _writable)
        if (f == QDir::cleanPath(w) || f.startsWith(QDir::cleanPath(w) + u'/')) return true;
    return false;
}

QCoro::Task<> CodexAppServer::start() {
    if (_process) co_return;
    auto probing = platform::os::Sandbox::kind();
    const platform::os::SandboxKind sandbox = co_await std::move(probing);
    if (_process) co_return;
    auto *process = new QProcess();
    _process = process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CODEX_HOME"), _home);
    env.insert(kTokenVariable, _token);
    process->setProcessEnvironment(env);
    process->setProgram(_program);
    process->setArguments({QStringLiteral("app-server")});
    // The agent's own commands run in its sandbox, inside this one.
    platform::os::SandboxPolicy policy = platform::os::Sandbox::current();
    if (!_home.isEmpty()) {
        policy.writable << _home;
        // Its own home, sign-in included, is its to read.
        const QString home = QDir::cleanPath(_home);
        policy.hidden.removeIf([&home](const platform::os::CredentialPlace &place) {
            const QString p = QDir::cleanPath(place.path);
            return p == home || p.startsWith(home + u'/');
        });
    }
    policy.writable << _writable;
    policy.ownSandbox = true;
    // The outside network, and of this computer's loopback only the bridge its model calls go
    // to; the commands it runs go in a sandbox of its own.
    policy.network = true;
    policy.hostNetwork = false;
    if (_bridgePort > 0) policy.hostPorts = {_bridgePort};
    // Set here on purpose: its home and the bridge's token.
    policy.passEnvironment << QStringLiteral("CODEX_HOME") << kTokenVariable;
    platform::os::Sandbox::confine(*process, policy, sandbox);
    _outBuffer.clear();
    _errBuffer.clear();
    _stopReason.reset();
    const std::weak_ptr<bool> alive = _alive;
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [this, process, alive] {
        if (alive.expired()) return;
        if (_stopReason) {
            process->readAllStandardOutput();
            return;
        }
        // Only the new bytes are searched, so a long line arriving in pieces costs its length once.
        qsizetype from = _outBuffer.size();
        _outBuffer += process->readAllStandardOutput();
        qsizetype at;
        while ((at = _outBuffer.indexOf('\n', from)) >= 0) {
            const QByteArray line = _outBuffer.left(at);
            _outBuffer.remove(0, at + 1);
            from = 0;
            if (!isStrictUtf8(line)) {
                _addToErrorTail(QStringLiteral("stdout: a line that is not valid UTF-8 was dropped"));
                continue;
            }
            _onLine(line);
            if (alive.expired() || _process != process) return;
        }
        // An agent that never ends its line would otherwise hold all of it in memory.
        if (_outBuffer.size() > kMaxLineBytes) _giveUp(process, QStringLiteral(
            "The coding agent wrote a message longer than %1 MB without ending it and was stopped.")
            .arg(kMaxLineBytes / (1024 * 1024)));
    });
    QObject::connect(process, &QProcess::readyReadStandardError, process, [this, process, alive] {
        if (alive.expired()) return;
        _errBuffer += process->readAllStandardError();
        qsizetype at;
        while ((at = _errBuffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(_errBuffer.left(std::min(at, kCodexErrorLineBytes)));
            _errBuffer.remove(0, at + 1);
            if (line.trimmed().isEmpty()) continue;
            _addToErrorTail(line);
        }
        // Keep the start of an endless line and drop what follows until its end.
        if (_errBuffer.size() > kCodexErrorLineBytes) _errBuffer.truncate(kCodexErrorLineBytes);
    });
    QObject::connect(process, &QProcess::finished, process, [this, process, alive](int code, QProcess::ExitStatus) {
        process->deleteLater();
        if (alive.expired()) return;
        if (_process == process) _process = nullptr;
        _onExit(code);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [this, process, alive](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;
        process->deleteLater();
        if (alive.expired()) return;
        if (_process == process) _process = nullptr;
        _errorTail << process->errorString();
        _onExit(-1);
    });
    process->start();
    auto init = _request(QStringLiteral("initialize"),
                         Json{{"clientInfo", {{"name", "quarnhold"}, {"title", "Quarnhold"}, {"version", "1.0.0"}}}}, 60);
    co_await std::move(init);
    _write(Json{{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Json::object()}});
}

void CodexAppServer::_addToErrorTail(const QString &line) {
    _errorTail << line;
    while (_errorTail.size() > kCodexErrorTailLines) _errorTail.removeFirst();
}

void CodexAppServer::_giveUp(QProcess *process, const QString &why) {
    _outBuffer.clear();
    _stopReason = why;
    _failPending(why);
    process->kill();
}

void CodexAppServer::_onExit(int code) {
    QString message = QStringLiteral("The coding agent stopped unexpectedly (exit %1).").arg(code);
    if (_stopReason) message = *std::exchange(_stopReason, std::nullopt);
    else if (!_errorTail.isEmpty()) message += QLatin1Char(' ') + _errorTail.last();
    _failPending(message);
    _emit(CodexEvent{QStringLiteral("__exited__"), Json{{"code", code}, {"message", toStd(message)}}});
}

void CodexAppServer::_failPending(const QString &why) {
    const auto pending = std::exchange(_pending, {});
    for (const auto &entry : pending) entry->slot->setError(codexFailure(why));
}

void CodexAppServer::_write(const Json &message) {
    if (!_process) throw CodexRequestFailed(QStringLiteral("The coding agent is not running."));
    _process->write(dumpJson(message) + '\n');
}

QCoro::Task<Json> CodexAppServer::_request(QString method, Json params, int timeoutSeconds) {
    const qint64 id = _nextId++;
    auto pending = std::make_shared<Pending>();
    _pending.insert(id, pending);
    try {
        _write(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", toStd(method)}, {"params", std::move(params)}});
    } catch (...) {
        _pending.remove(id);
        throw;
    }
    const std::weak_ptr<bool> alive = _alive;
    try {
        auto answer = platform::withTimeout(
            [](std::shared_ptr<platform::ResultSlot<Json>> slot) -> QCoro::Task<Json> { co_return co_await slot->wait(); }(
                pending->slot),
            std::chrono::seconds(timeoutSeconds));
        co_return co_await std::move(answer);
    } catch (const platform::TimeoutError &) {
        if (!alive.expired() && _pending.value(id) == pending) _pending.remove(id);
        throw CodexRequestFailed(QStringLiteral("The coding agent did not answer \"%1\" in time.").arg(method));
    }
}

void CodexAppServer::_onLine(const QByteArray &raw) {
    if (raw.trimmed().isEmpty()) return;
    const Json message = parseJson(raw);
    if (!message.is_object()) return;
    const Json *method = json::member(message, "method");
    if (message.contains("id") && !method) {
        const Json &rawId = message["id"];
        qint64 id = -1;
        if (rawId.is_number_integer()) id = rawId.get<qint64>();
        else {
            bool ok = false;
            const qint64 parsed = json::text(&rawId).toLongLong(&ok);
            if (ok) id = parsed;
        }
        const std::shared_ptr<Pending> pending = _pending.take(id);
        if (!pending || pending->slot->isSet()) return;
        if (const Json *error = json::member(message, "error")) {
            QString why;
            if (error->is_object()) why = error->contains("message") ? json::text(*error, "message") : QString::fromUtf8(dumpJson(*error));
            else why = json::text(error);
            pending->slot->setError(codexFailure(why));
            return;
        }
        const Json *result = json::object(json::member(message, "result"));
        pending->slot->setValue(result ? *result : Json::object());
        return;
    }
    const QString name = json::text(method).trimmed();
    const Json *params = json::object(json::member(message, "params"));
    if (message.contains("id") && !name.isEmpty()) {
        platform::fireAndForget(_answerServerRequest(message["id"], name, params ? *params : Json::object()),
                                QStringLiteral("[codex] answer"));
        return;
    }
    _emit(CodexEvent{name, params ? *params : Json::object()});
}

Json CodexAppServer::_decisionValue(const std::optional<QString> &answer, const QStringList &amendment) {
    const QString a = answer.value_or(QString());
    if (a == QLatin1String("accept") || a == QLatin1String("acceptForSession") || a == QLatin1String("cancel"))
        return toStd(a);
    if (a == QLatin1String("acceptWithExecpolicyAmendment")) {
        if (amendment.isEmpty()) return "accept";
        Json list = Json::array();
        for (const QString &part : amendment) list.push_back(toStd(part));
        return Json{{"acceptWithExecpolicyAmendment", {{"amendment", list}}}};
    }
    return "decline";
}

QCoro::Task<> CodexAppServer::_answerServerRequest(Json id, QString method, Json params) {
    const std::weak_ptr<bool> alive = _alive;
    Json answer{{"jsonrpc", "2.0"}, {"id", id}};
    try {
        if (method == QLatin1String("item/commandExecution/requestApproval")) {
            const CommandApprovalRequest request = CommandApprovalRequest::fromParams(params);
            std::optional<QString> decision;
            if (onCommandApproval) {
                auto asking = onCommandApproval(request);
                decision = co_await std::move(asking);
            }
            answer["result"] = Json{{"decision", _decisionValue(decision, request.proposedExecpolicyAmendment)}};
        } else if (method == QLatin1String("item/fileChange/requestApproval")) {
            const FileChangeApprovalRequest request = FileChangeApprovalRequest::fromParams(params);
            std::optional<QString> decision;
            if (onFileChangeApproval) {
                auto asking = onFileChangeApproval(request);
                decision = co_await std::move(asking);
            }
            const QString d = decision.value_or(QString());
            const bool known = d == QLatin1String("accept") || d == QLatin1String("acceptForSession") ||
                               d == QLatin1String("decline");
            answer["result"] = Json{{"decision", known ? toStd(d) : std::string("decline")}};
        } else if (method == QLatin1String("item/tool/requestUserInput")) {
            answer["result"] = Json{{"response", "Nobody is watching this job, so it cannot be answered. Make the "
                                                 "sensible assumption, say what you assumed, and carry on."}};
        } else {
            answer["error"] = Json{{"code", -32601},
                                   {"message", toStd(QStringLiteral("Quarnhold does not implement \"%1\".").arg(method))}};
        }
    } catch (const std::exception &e) {
        answer.erase("result");
        answer["error"] = Json{{"code", -32601}, {"message", e.what()}};
    }
    if (alive.expired() || !_process) co_return;
    _write(answer);
}

QCoro::Task<QString> CodexAppServer::startThread(QString cwd, QString model) {
    auto asking = _request(QStringLiteral("thread/start"), codexThreadSettings(Json{{"cwd", toStd(cwd)}}, model), 60);
    const Json result = co_await std::move(asking);
    const QString id = codexIdIn(result, "thread");
    if (id.isEmpty()) throw CodexRequestFailed(QStringLiteral("Codex started a thread with no id."));
    co_return id;
}

QCoro::Task<QString> CodexAppServer::resumeThread(QString cwd, QString model, QString threadId) {
    auto asking = _request(QStringLiteral("thread/resume"),
                           codexThreadSettings(Json{{"threadId", toStd(threadId)}, {"cwd", toStd(cwd)}}, model), 60);
    const Json result = co_await std::move(asking);
    const QString id = codexIdIn(result, "thread");
    co_return id.isEmpty() ? threadId : id;
}

QCoro::Task<QString> CodexAppServer::startTurn(QString brief, QString threadId) {
    auto asking = _request(QStringLiteral("turn/start"),
                           Json{{"threadId", toStd(threadId)}, {"input", codexTextInput(brief)}}, 60);
    const Json result = co_await std::move(asking);
    co_return codexIdIn(result, "turn");
}

QCoro::Task<> CodexAppServer::steer(QString text, QString threadId, QString turnId) {
    auto asking = _request(QStringLiteral("turn/steer"),
                           Json{{"threadId", toStd(threadId)}, {"expectedTurnId", toStd(turnId)},
                                {"input", codexTextInput(text)}},
                           60);
    co_await std::move(asking);
}

QCoro::Task<> CodexAppServer::interrupt(QString threadId, QString turnId) {
    auto asking = _request(QStringLiteral("turn/interrupt"), Json{{"threadId", toStd(threadId)}, {"turnId", toStd(turnId)}}, 15);
    co_await std::move(asking);
}

QCoro::Task<> CodexAppServer::stop() {
    QProcess *process = std::exchange(_process, nullptr);
    _failPending(QStringLiteral("The coding agent was shut down."));
    if (!process) co_return;
    auto exited = std::make_shared<platform::ResultSlot<void>>();
    QObject::connect(process, &QProcess::finished, process, [exited](int, QProcess::ExitStatus) { exited->setValue({}); });
    QPointer<QProcess> guard(process);
    // The agent leads its own session (the sandbox's setsid): the whole group goes with it, so
    // no command or model call it started outlives the stop.
    const pid_t group = pid_t(process->processId());
    if (group > 1) ::kill(-group, SIGTERM);
    process->terminate();
    try {
        auto waiting = platform::withTimeout(
            [](std::shared_ptr<platform::ResultSlot<void>> slot) -> QCoro::Task<> { co_await slot->wait(); }(exited),
            std::chrono::seconds(3));
        co_await std::move(waiting);
    } catch (const platform::TimeoutError &) {
        if (guard) guard->kill();
    }
    // What ignored the request, or was still finishing, is ended now.
    if (group > 1) ::kill(-group, SIGKILL);
}

} // namespace qh
