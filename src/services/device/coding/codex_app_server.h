#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "services/device/coding/codex_event.h"

class QProcess;

namespace qh {

// Runs the outside coding agent as "<program> app-server" and speaks line-delimited JSON-RPC
// with it over stdio: the handshake, threads, turns, steering and interrupts; passes each of
// its notifications on as a CodexEvent and answers its approval requests through two callbacks.
class CodexAppServer {
public:
    using CommandApproval = std::function<QCoro::Task<std::optional<QString>>(CommandApprovalRequest)>;
    using FileChangeApproval = std::function<QCoro::Task<std::optional<QString>>(FileChangeApprovalRequest)>;
    using EventListener = std::function<void(const CodexEvent &)>;

    static inline const QString kTokenVariable = QStringLiteral("QUARNHOLD_CODING_TOKEN");
    // The longest message line the agent may write; past it the session ends.
    static constexpr qsizetype kMaxLineBytes = 32 * 1024 * 1024;

    // bridgePort: the app's model bridge on this computer's loopback, the one port of it the
    // agent reaches from its sandbox. writable: the project folders it may change besides its
    // home, the Quarnhold folder and the always-allowed folders; everything else it sees
    // read-only, in the sandbox.
    CodexAppServer(QString home, QString program, QString token, quint16 bridgePort, QStringList writable = {});
    ~CodexAppServer();
    CodexAppServer(const CodexAppServer &) = delete;
    CodexAppServer &operator=(const CodexAppServer &) = delete;

    // Starts the process and completes the handshake; nothing when a process is held. Throws
    // when the handshake fails (the process then runs on until stop or exit).
    QCoro::Task<> start();
    // Throws "Codex started a thread with no id." when the answer has none.
    QCoro::Task<QString> startThread(QString cwd, QString model);
    QCoro::Task<QString> resumeThread(QString cwd, QString model, QString threadId);
    QCoro::Task<QString> startTurn(QString brief, QString threadId);
    QCoro::Task<> steer(QString text, QString threadId, QString turnId);
    QCoro::Task<> interrupt(QString threadId, QString turnId);
    // Fails what is pending, ends the process (terminate, then kill after 3 s).
    QCoro::Task<> stop();
    // Closes the event stream; later events are dropped.
    void dispose();

    bool isRunning() const { return _process != nullptr; }
    // Whether it may change the folder (it was started with it writable).
    bool writes(const QString &folder) const;
    platform::Subscription listen(EventListener listener);

    CommandApproval onCommandApproval;
    FileChangeApproval onFileChangeApproval;

    // The last lines the agent wrote to its standard error, oldest first (at most 200).
    const QStringList &errorTail() const { return _errorTail; }

    // The "decision" value sent for a command approval.
    static Json _decisionValue(const std::optional<QString> &answer, const QStringList &amendment);

private:
    struct Pending;
    QCoro::Task<Json> _request(QString method, Json params, int timeoutSeconds);
    void _write(const Json &message);
    void _onLine(const QByteArray &line);
    void _onExit(int code);
    void _giveUp(QProcess *process, const QString &why);
    void _addToErrorTail(const QString &line);
    void _failPending(const QString &why);
    QCoro::Task<> _answerServerRequest(Json id, QString method, Json params);
    void _emit(const CodexEvent &event);

    const QString _home;
    const QString _program;
    const QString _token;
    const quint16 _bridgePort;
    const QStringList _writable;
    QProcess *_process = nullptr;
    QByteArray _outBuffer;
    QByteArray _errBuffer;
    // Why this client ended the process itself; the exit then says that.
    std::optional<QString> _stopReason;
    qint64 _nextId = 1;
    QHash<qint64, std::shared_ptr<Pending>> _pending;
    QStringList _errorTail;
    struct Listeners;
    std::shared_ptr<Listeners> _listeners;
    // Lets callbacks of a process that outlives this client see that it is gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace qh
