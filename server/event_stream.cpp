#include "server/event_stream.h"

#include <QCoreApplication>

namespace qh::server {

EventStream::EventStream() = default;

void EventStream::write(QByteArray bytes) {
    if (bytes.isEmpty() || isCancelled() || _closed || _abandoned) return;
    if (_pending.size() > MaxUnsentBytes && !_roomWatcher) {
        // The client stopped reading: end the call rather than hold its reply. Only what waits
        // already counts, so one large event (a long tool call) reaches a reader that keeps up.
        abandon();
        return;
    }
    _pending += bytes;
    if (!hasRoom()) _roomWanted = true;
    notify();
}

void EventStream::writeEvent(const Json &event) { write("data: " + dumpJson(event) + "\n\n"); }

void EventStream::close() {
    if (_closed) return;
    _closed = true;
    notify();
}


void EventStream::setWatcher(std::function<void()> watcher) {
    _watcher = std::move(watcher);
    // Told once at once as well: the sending side may hold bytes of its own (the head).
    if (_watcher) notify();
}

QByteArray EventStream::take() {
    QByteArray out = std::exchange(_pending, QByteArray());
    if (_roomWanted && _roomWatcher && !_closed && !_abandoned) {
        _roomWanted = false;
        std::weak_ptr<EventStream> weak = weak_from_this();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [weak] {
            const auto self = weak.lock();
            if (self && self->_roomWatcher) self->_roomWatcher();
        }, Qt::QueuedConnection);
    }
    return out;
}

void EventStream::notify() {
    if (!_watcher || _notifyQueued) return;
    _notifyQueued = true;
    std::weak_ptr<EventStream> weak = weak_from_this();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [weak] {
        const auto self = weak.lock();
        if (!self) return;
        self->_notifyQueued = false;
        if (self->_watcher) self->_watcher();
    }, Qt::QueuedConnection);
}

void EventStream::abandon() {
    if (_abandoned) return;
    _abandoned = true;
    _pending.clear();
    notify();
    std::weak_ptr<EventStream> weak = weak_from_this();
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [weak] {
            if (auto self = weak.lock()) self->_cancel->cancel();
        }, Qt::QueuedConnection);
    }
}

} // namespace qh::server
