/*
 * Finds JSON objects in a chunked byte stream by tracking nesting depth and string state, parsing
 * a span whenever the depth returns to zero. The scan position, depth and string flags carry over
 * between append calls and describe _bytes, so clear resets them all together.
 */
#include "app/companion_link/json_chunk_buffer.h"

#include <QString>

namespace qh {

JsonChunkBuffer::JsonChunkBuffer(qsizetype maxBytes, std::chrono::microseconds staleAfter)
    : _maxBytes(maxBytes), _staleAfter(staleAfter) {}

void JsonChunkBuffer::clear() {
    _bytes.clear();
    _scanned = 0;
    _depth = 0;
    _inString = false;
    _escaped = false;
}

JsonChunkBuffer::Outcome JsonChunkBuffer::append(const QByteArray &chunk, platform::Timestamp now) {
    Outcome out;
    // The rest of an object that stopped arriving long ago would never fit a new one.
    if (hasPartial() && now.micros() - _lastChunkAt.micros() >= _staleAfter.count()) {
        clear();
        out.discarded = true;
    }
    _lastChunkAt = now;
    _bytes.append(chunk);

    // Resumes after the bytes already scanned; reading them again would count their braces twice.
    qsizetype i = _scanned;
    while (i < _bytes.size()) {
        const char c = _bytes[i++];
        if (_depth == 0) {
            if (c != '{') continue;
            _bytes.remove(0, i - 1);  // nothing before an object is kept
            // The opening brace now sits at index 0. For ab{ the index was 3, two bytes went, and
            // scanning goes on at 1.
            i = 1;
            _depth = 1;
            continue;
        }
        if (_inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and expose its braces to the count.
            if (_escaped) _escaped = false;
            else if (c == '\\') _escaped = true;
            else if (c == '"') _inString = false;
            continue;
        }
        if (c == '"') _inString = true;
        else if (c == '{' || c == '[') ++_depth;
        else if (c == '}' || c == ']') --_depth;
        if (_depth > 0) continue;

        // Each byte becomes one character and is then re-encoded, so byte 0xE9 reaches the parser
        // as valid two-byte UTF-8.
        Json value = parseJson(QString::fromLatin1(_bytes.constData(), i).toUtf8());
        if (value.is_object()) out.objects.append(std::move(value));
        else out.discarded = true;
        _bytes.remove(0, i);
        i = 0;
    }
    if (_depth == 0) _bytes.clear();
    _scanned = _bytes.size();
    // Checked after the scan, so only the unfinished remainder counts: objects completed by a
    // large chunk are still returned.
    if (_bytes.size() > _maxBytes) {
        clear();
        out.discarded = true;
    }
    return out;
}

} // namespace qh
