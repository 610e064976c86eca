#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <vector>
#include <qcorotask.h>
#include "platform/async/result_slot.h"
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "services/mcp/mcp_server_config.h"

namespace qh {

// Carries JSON-RPC messages between one MCP client and one server run. Made for one run:
// a restart makes a new transport.
class McpTransport : public std::enable_shared_from_this<McpTransport> {
public:
    using Listener = std::function<void(const Json &)>;

    virtual ~McpTransport() = default;

    // A stdio transport for a stdio entry, else the streamable HTTP one; nothing started.
    static std::shared_ptr<McpTransport> forConfig(McpServerConfigPtr config);

    // Throws when the server cannot be started; the text reaches the person.
    virtual QCoro::Task<> start() = 0;
    // Never fails; answers arrive through listen().
    virtual QCoro::Task<> send(Json message) = 0;
    // Never fails.
    virtual QCoro::Task<> stop() = 0;
    virtual QString diagnosticTail() const = 0;
    virtual void onInitialized(const QString &protocolVersion) { Q_UNUSED(protocolVersion); }

    // Completes once the transport has ended.
    QCoro::Task<> done();
    bool isDone() const { return _done->isSet(); }
    // The broadcast of incoming messages: a message with nobody listening is lost.
    platform::Subscription listen(Listener listener);
    bool isIncomingClosed() const { return _incomingClosed; }

    static inline const QString ProtocolVersion = QStringLiteral("2024-11-05");

protected:
    void emitIncoming(const Json &message);
    void completeDone() { _done->setValue({}); }
    void closeIncoming();

private:
    struct Slot {
        Listener fn;
    };
    std::vector<std::shared_ptr<Slot>> _listeners;
    std::shared_ptr<platform::ResultSlot<void>> _done = std::make_shared<platform::ResultSlot<void>>();
    bool _incomingClosed = false;
};

using McpTransportPtr = std::shared_ptr<McpTransport>;

} // namespace qh
