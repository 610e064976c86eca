#pragma once
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>
#include "platform/async/result_slot.h"
#include "platform/async/shared_task.h"
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "platform/os/credential_places.h"
#include "services/mcp/mcp_transport.h"

namespace qh {

// A request that got no answer in time; its text form is "TimeoutException: " + message.
class McpTimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A request cut off by the server's end; its text form is its message as it is.
class McpStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// JSON-RPC 2.0 with one MCP server over one transport at a time: the handshake, the tool
// list, tool calls, time-outs and one shared recovery of an expired HTTP session. Always
// held by shared_ptr (its coroutines keep it alive while they run).
class McpClient : public std::enable_shared_from_this<McpClient> {
public:
    using Micros = std::chrono::microseconds;
    using TransportFactory = std::function<McpTransportPtr(McpServerConfigPtr)>;

    static constexpr Micros DefaultTimeout = std::chrono::seconds(120);
    static constexpr Micros InitializeTimeout = std::chrono::seconds(90);
    static constexpr Micros AliveTimeout = std::chrono::seconds(6);

    // factory makes each run's transport; McpTransport::forConfig when not given.
    explicit McpClient(McpServerConfigPtr config, TransportFactory factory = {});
    ~McpClient();

    // True when the server runs and its tools were read; concurrent calls share one start.
    QCoro::Task<bool> start();
    // The server's tool result, or {"isError": true, "error": text}; never throws.
    QCoro::Task<Json> callTool(QString name, Json arguments);
    // The tool list read now; empty on failure (the kept list stays).
    QCoro::Task<Json> refreshTools(Micros timeout = DefaultTimeout);
    // Lists the tools with a short time-out; false without a running server.
    QCoro::Task<bool> checkAlive();
    QCoro::Task<> stop();
    // The running server's last error lines, else those of the run that ended last.
    QString stderrTail() const;
    // Whether the last run ended by itself (the server exited) rather than by stop().
    bool exited() const { return _exited; }
    // What the person sees of a server that exited: its last few error lines, each and all cut
    // to a readable length, with the entry's env and header values blanked out.
    QStringList exitLines() const;

    static constexpr int ExitLineCount = 5;
    static constexpr qsizetype ExitLineLength = 200;

    const McpServerConfigPtr &config() const { return _config; }
    bool isRunning() const { return _running; }
    bool hasTransport() const { return _transport != nullptr; }
    const Json &tools() const { return _tools; }
    bool toolsRead() const { return _toolsRead; }
    const std::optional<QString> &lastError() const { return _lastError; }
    // The last error is the app's own account of the failure (what the sandbox hid and what to
    // do), which says more than the server's last words.
    bool lastErrorExplains() const { return _lastError && _lastError == _explanation; }

    // A sandboxed server that could not load its own program because the sandbox hides where it
    // lives (node's "Cannot find module", a shell's or an interpreter's "cannot open" for a file
    // that is there on this computer): what to say, why it is hidden (a credential folder the
    // sandbox keeps from every program, or its /tmp of its own), and what to do about it. None
    // for any other failure. hidden: the places the sandbox hides (none: the sandbox's own).
    static std::optional<QString> hiddenBySandboxText(const QString &stderrTail,
                                                      std::optional<QList<platform::os::CredentialPlace>> hidden = std::nullopt);

    // The text form of a caught failure as it reaches the person and the model.
    static QString failureText(std::exception_ptr error);
    // A server's error value as text: strings bare, lists "[a, b]", maps "{name: value}".
    static QString valueText(const Json &value);
    // One tools/list item as a tool entry; nullopt for a non-object or a nameless item.
    static std::optional<Json> toolEntry(const Json &item);

private:
    QCoro::Task<bool> runStart();
    QCoro::Task<bool> recover(McpTransportPtr used);
    QCoro::Task<Json> request(QString method, Json params, Micros timeout, bool recoverSession = true);
    void notify(const QString &method);
    void onMessage(const Json &message);
    void ended(const McpTransportPtr &transport);
    static QCoro::Task<> watchEnd(std::weak_ptr<McpClient> weak, McpTransportPtr transport);

    McpServerConfigPtr _config;
    TransportFactory _factory;
    McpTransportPtr _transport;
    platform::Subscription _incoming;
    qint64 _nextId = 1;
    std::map<qint64, std::shared_ptr<platform::ResultSlot<Json>>> _pending;
    bool _running = false;
    platform::SharedTask<bool> _starting;
    platform::SharedTask<bool> _recovering;
    std::optional<QString> _lastError;
    std::optional<QString> _explanation;
    QString _endedTail;
    bool _exited = false;
    bool _stopping = false;
    Json _tools = Json::array();
    bool _toolsRead = false;
};

using McpClientPtr = std::shared_ptr<McpClient>;

} // namespace qh
