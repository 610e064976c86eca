#pragma once
#include <QByteArray>
#include <functional>
#include <memory>
#include "platform/async/cancellation_token.h"
#include "platform/json.h"

namespace qh::server {

// The body of a streamed reply: the handler writes, the connection sends as fast as its
// client reads. Everything runs on the app's thread. When the client goes away (or the server
// stops) the stream is cancelled, so the handler can stop whatever feeds it at once. A handler
// that can wait (a relay) writes only while hasRoom() and resumes when told there is room
// again, so a slow reader slows its source instead of losing the reply. A handler that does not
// and writes past MaxUnsentBytes is treated as talking to a stalled reader and cancelled (at
// the next write), so a stalled reader never makes the app hold a reply.
class EventStream : public std::enable_shared_from_this<EventStream> {
public:
    static constexpr qsizetype MaxUnsentBytes = 8 * 1024 * 1024;
    // A relay stops taking from its source once this much waits unsent.
    static constexpr qsizetype RoomBytes = 1024 * 1024;

    static std::shared_ptr<EventStream> create() { return std::shared_ptr<EventStream>(new EventStream); }

    // Writes are dropped once the stream is closed or cancelled.
    void write(QByteArray bytes);
    // One server-sent event line: "data: <compact JSON>\n\n".
    void writeEvent(const Json &event);
    // The body is complete.
    void close();
    // Less than RoomBytes waits unsent.
    bool hasRoom() const { return _pending.size() < RoomBytes; }
    // The writer waits for room itself (told here, from the loop, when a take leaves room again
    // after a write found none), so no write is refused for what waits: a reply's last events
    // reach a slow reader too.
    void setRoomWatcher(std::function<void()> watcher) { _roomWatcher = std::move(watcher); }
    bool isCancelled() const { return _cancel->isCancelled(); }
    // Cancelled when the client closes the connection, stops reading, or the server stops.
    std::shared_ptr<platform::CancelSignal> cancelled() const { return _cancel; }

    // The sending side: told (never inside a write) that bytes or the end are there to take,
    // and once after it is set.
    void setWatcher(std::function<void()> watcher);
    // Everything written and not taken yet.
    QByteArray take();
    bool hasPending() const { return !_pending.isEmpty(); }
    // Closed and everything taken: the body is over.
    bool drained() const { return (_closed || _abandoned) && _pending.isEmpty(); }
    bool abandoned() const { return _abandoned; }
    // The client went away or the server stops: drops what waits and cancels (from the loop).
    void abandon();

private:
    EventStream();
    void notify();

    QByteArray _pending;
    bool _closed = false;
    bool _abandoned = false;
    bool _notifyQueued = false;
    bool _roomWanted = false;
    std::function<void()> _watcher;
    std::function<void()> _roomWatcher;
    std::shared_ptr<platform::CancellationToken> _cancel = platform::CancellationToken::create();
};

} // namespace qh::server
