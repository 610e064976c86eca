/*
 * Undoes percent escapes on the UTF-8 bytes rather than on characters, since one character may
 * span several escapes ("%C3%A9" is "é"), and validates the collected bytes as a whole at the end.
 */
#include "platform/text/percent_decoding.h"
#include <QByteArray>
#include <QStringDecoder>

namespace qh::platform::text {

namespace {
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

std::optional<QString> percentDecoded(const QString &text) {
    if (!text.contains(u'%')) return text;
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        if (i + 2 >= utf8.size()) return std::nullopt;
        const int high = hexDigitValue(utf8[i + 1]);
        const int low = hexDigitValue(utf8[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.append(char(high * 16 + low));
        // Steps past both hex digits, so decoded output is never scanned again: "%2541" gives
        // "%41", not "A".
        i += 2;
    }
    // Stateless: a sequence cut at the end is an error, not kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy and the conversion to QString does the work, so hasError() means something
    // only after this line.
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

} // namespace qh::platform::text
