#pragma once
#include <QByteArray>
#include <QList>
#include <chrono>

#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// Reassembles the JSON objects a characteristic sends in chunks. Each byte is taken as one
// character. Objects are found by their braces (outside strings), so a chunk may end one
// object and start the next; bytes outside any object are dropped, and a buffer that grows past
// its limit or sits unfinished for too long is thrown away instead of blocking every later
// message.
class JsonChunkBuffer {
public:
    struct Outcome {
        // Objects completed by this chunk, in order.
        QList<Json> objects;
        // Bytes thrown away: a span that did not decode as an object, or a stale or
        // overlong unfinished object.
        bool discarded = false;
    };

    explicit JsonChunkBuffer(qsizetype maxBytes = 64 * 1024,
                             std::chrono::microseconds staleAfter = std::chrono::seconds(30));

    Outcome append(const QByteArray &chunk, platform::Timestamp now);

    // An object has started and not yet ended.
    bool hasPartial() const { return _depth > 0; }
    qsizetype size() const { return _bytes.size(); }
    void clear();

private:
    qsizetype _maxBytes;
    std::chrono::microseconds _staleAfter;
    QByteArray _bytes;  // from the start of the unfinished object
    qsizetype _scanned = 0;
    int _depth = 0;
    bool _inString = false;
    bool _escaped = false;
    platform::Timestamp _lastChunkAt;
};

} // namespace qh
