#include "server/event_stream.h"

#include <QCoreApplication>

namespace qh::server {

EventStream::EventStream() = default;

void EventStream::write(QByteArray bytes) {
    if (bytes.isEmpty() || isCancelled()) return;
    {
        std::lock_guard lock(_mutex);
        if (_closed || _abandoned) return;
        _pending.push_back(std::move(bytes));
    }
    _cv.notify_all();
}

void EventStream::writeEvent(const Json &event) { write("data: " + dumpJson(event) + "\n\n"); }

void EventStream::close() {
    {
        std::lock_guard lock(_mutex);
        _closed = true;
    }
    _cv.notify_all();
}

std::optional<QByteArray> EventStream::next(std::chrono::milliseconds limit) {
    std::unique_lock lock(_mutex);
    _cv.wait_for(lock, limit, [this] { return !_pending.empty() || _closed || _abandoned; });
    if (!_pending.empty() && !_abandoned) {
        QByteArray out = std::move(_pending.front());
        _pending.pop_front();
        // Whatever else is queued goes out in the same write.
        while (!_pending.empty()) {
            out += _pending.front();
            _pending.pop_front();
        }
        return out;
    }
    if (_closed || _abandoned) return std::nullopt;
    return QByteArray();
}

void EventStream::abandon() {
    {
        std::lock_guard lock(_mutex);
        if (_abandoned) return;
        _abandoned = true;
        _pending.clear();
    }
    _cv.notify_all();
    std::weak_ptr<EventStream> weak = weak_from_this();
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [weak] {
            if (auto self = weak.lock()) self->_cancel->cancel();
        }, Qt::QueuedConnection);
    }
}

} // namespace qh::server
