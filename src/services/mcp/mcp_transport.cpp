/*
 * Picks the transport for an entry and holds what both kinds share: the listener list and the
 * signal that a run has ended. Once closeIncoming() has run, new listeners and messages are
 * ignored.
 */
#include "services/mcp/mcp_transport.h"

#include "services/mcp/stdio_transport.h"
#include "services/mcp/streamable_http_transport.h"

namespace qh {

McpTransportPtr McpTransport::forConfig(McpServerConfigPtr config) {
    if (config->isStdio()) return std::make_shared<StdioTransport>(std::move(config));
    return std::make_shared<StreamableHttpTransport>(std::move(config));
}

QCoro::Task<> McpTransport::done() {
    // The local copy keeps the slot alive while this coroutine waits, even if the transport is
    // destroyed meanwhile.
    auto slot = _done;
    co_await slot->wait();
}

platform::Subscription McpTransport::listen(Listener listener) {
    if (_incomingClosed) return {};
    auto slot = std::make_shared<Slot>(Slot{std::move(listener)});
    _listeners.push_back(slot);
    std::weak_ptr<McpTransport> weak = weak_from_this();
    // The subscription may outlive the transport, hence the weak pointer. Clearing fn also stops
    // delivery from an emitIncoming() that is already walking its copy of the list.
    return platform::Subscription([weak, slot] {
        if (auto self = weak.lock()) std::erase(self->_listeners, slot);
        slot->fn = nullptr;
    });
}

void McpTransport::emitIncoming(const Json &message) {
    if (_incomingClosed) return;
    // A listener may unsubscribe others (or itself) while it runs.
    const auto listeners = _listeners;
    for (const auto &slot : listeners)
        if (slot->fn) slot->fn(message);
}

void McpTransport::closeIncoming() {
    _incomingClosed = true;
    _listeners.clear();
}

} // namespace qh
