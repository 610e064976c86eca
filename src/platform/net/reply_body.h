#pragma once
#include <QByteArray>
#include <algorithm>
#include <cstring>

namespace qh::platform::net {

// The bytes a reply of our own holds and has not handed to its reader yet (its readData and
// bytesAvailable).
class ReplyBody {
public:
    void append(const QByteArray &more) { _bytes += more; }
    qint64 available() const { return _bytes.size() - _read; }
    // Up to `most` bytes into `data`, 0 when none is held; what was handed out is let go.
    qint64 take(char *data, qint64 most) {
        const qint64 n = std::min<qint64>(most, available());
        if (n <= 0) return 0;
        std::memcpy(data, _bytes.constData() + _read, size_t(n));
        _read += n;
        if (_read == _bytes.size()) {
            _bytes.clear();
            _read = 0;
        }
        return n;
    }

private:
    QByteArray _bytes;
    qint64 _read = 0;
};

} // namespace qh::platform::net
