#pragma once
#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include "platform/async/cancellation_token.h"
#include "platform/json.h"

namespace qh::server {

// The body of a streamed reply: the handler writes on the app's thread, the server thread
// sends. When the client goes away (or the server stops) the stream is cancelled on the app's
// thread, so the handler can stop whatever feeds it at once.
class EventStream : public std::enable_shared_from_this<EventStream> {
public:
    static std::shared_ptr<EventStream> create() { return std::shared_ptr<EventStream>(new EventStream); }

    // App's thread. Writes are dropped once the stream is closed or cancelled.
    void write(QByteArray bytes);
    // One server-sent event line: "data: <compact JSON>\n\n".
    void writeEvent(const Json &event);
    // The body is complete.
    void close();
    bool isCancelled() const { return _cancel->isCancelled(); }
    // Cancelled when the client closes the connection or the server stops.
    std::shared_ptr<platform::CancelSignal> cancelled() const { return _cancel; }

    // Server thread: the next bytes, waiting up to the limit; nullopt when the body is over.
    // Empty bytes mean nothing came within the limit.
    std::optional<QByteArray> next(std::chrono::milliseconds limit);
    // Server thread: the client went away or the server stops; cancels on the app's thread.
    void abandon();

private:
    EventStream();

    mutable std::mutex _mutex;
    std::condition_variable _cv;
    std::deque<QByteArray> _pending;
    bool _closed = false;
    bool _abandoned = false;
    std::shared_ptr<platform::CancellationToken> _cancel = platform::CancellationToken::create();
};

} // namespace qh::server
