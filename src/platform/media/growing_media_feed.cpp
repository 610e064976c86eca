/*
 * Collects a growing body and lets readers wait for more of it. append() and stop() change the
 * state under _lock, then wake the readers; read() sleeps until bytes lie beyond its offset, the
 * download ends or its time runs out.
 */
#include "platform/media/growing_media_feed.h"
#include <algorithm>

namespace qh::platform {

GrowingMediaFeed::GrowingMediaFeed(QByteArray contentType) : _contentType(std::move(contentType)) {}

void GrowingMediaFeed::append(const QByteArray &chunk) {
    {
        std::lock_guard guard(_lock);
        _buffer += chunk;
    }
    // Wakes all readers, since each may wait for a different offset. The lock is already free, so
    // they need not block on it again.
    _grown.notify_all();
}

void GrowingMediaFeed::stop(std::optional<QString> failure) {
    {
        std::lock_guard guard(_lock);
        _downloading = false;
        // The first failure is kept; a later stop() does not replace it.
        if (failure && !_error) _error = failure;
    }
    _grown.notify_all();
}

qint64 GrowingMediaFeed::size() const {
    std::lock_guard guard(_lock);
    return _buffer.size();
}

bool GrowingMediaFeed::isDownloading() const {
    std::lock_guard guard(_lock);
    return _downloading;
}

bool GrowingMediaFeed::failed() const {
    std::lock_guard guard(_lock);
    return _error.has_value();
}

GrowingMediaFeed::Look GrowingMediaFeed::look(qint64 from, std::optional<qint64> upTo) const {
    std::lock_guard guard(_lock);
    Look l;
    l.buffered = _buffer.size();
    l.downloading = _downloading;
    l.error = _error;
    const qint64 available = upTo ? std::min(*upTo, l.buffered) : l.buffered;
    if (from < available) l.bytes = _buffer.mid(from, available - from);
    return l;
}

MediaFeed::Read GrowingMediaFeed::read(qint64 from, qint64 max, std::chrono::milliseconds wait) {
    std::unique_lock guard(_lock);
    _grown.wait_for(guard, wait, [&] { return _buffer.size() > from || !_downloading; });
    Read r;
    // An error wins over buffered bytes.
    if (_error) {
        r.failed = true;
        return r;
    }
    if (from < _buffer.size()) r.bytes = _buffer.mid(from, max);
    // With 1000 bytes complete, a read of 400 from 600 is the end; one of 300 is not. After a
    // timeout mid-download this stays false.
    r.ended = !_downloading && from + r.bytes.size() >= _buffer.size();
    return r;
}

qint64 GrowingMediaFeed::completeLength() const {
    std::lock_guard guard(_lock);
    return _downloading || _error ? -1 : _buffer.size();
}

QByteArray GrowingMediaFeed::contentType() const {
    std::lock_guard guard(_lock);
    return _contentType;
}

} // namespace qh::platform
