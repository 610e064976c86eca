#pragma once
#include <QByteArrayView>
#include <cstring>

namespace qh::platform::net {

// The first c in s at or after from, or -1. Qt's one-character search goes through its
// general substring search; heads are read per byte on every request.
inline qsizetype findByte(QByteArrayView s, char c, qsizetype from = 0) {
    if (from < 0 || from >= s.size()) return -1;
    const void *at = std::memchr(s.data() + from, c, size_t(s.size() - from));
    return at ? static_cast<const char *>(at) - s.data() : -1;
}

// The lines of a text as split('\n') cuts them, as views into it: the piece after the last
// LF (empty when the text ends with one) is the last line.
class LineViews {
public:
    explicit LineViews(QByteArrayView text) : _rest(text) {}
    bool atEnd() const { return _atEnd; }
    QByteArrayView next() {
        const qsizetype nl = findByte(_rest, '\n');
        if (nl < 0) {
            _atEnd = true;
            return _rest;
        }
        const QByteArrayView line = _rest.first(nl);
        _rest = _rest.sliced(nl + 1);
        return line;
    }

private:
    QByteArrayView _rest;
    bool _atEnd = false;
};

} // namespace qh::platform::net
