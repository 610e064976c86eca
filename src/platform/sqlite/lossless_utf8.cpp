#include "platform/sqlite/lossless_utf8.h"

#include <cstring>

namespace qh::platform::sqlite {

namespace {

void appendUtf8(QByteArray &out, char32_t c) {
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

// A lone half is ED A0..BF 80..BF; valid UTF-8 never follows ED with more than 9F. Answers
// the offset of the next one at or after from, or the size when there is none.
qsizetype nextLoneHalf(QByteArrayView b, qsizetype from) {
    const char *const data = b.data();
    while (from < b.size()) {
        const void *hit = std::memchr(data + from, 0xED, size_t(b.size() - from));
        if (!hit) break;
        const qsizetype i = static_cast<const char *>(hit) - data;
        if (i + 2 < b.size() && quint8(data[i + 1]) >= 0xA0 && quint8(data[i + 1]) <= 0xBF &&
            (quint8(data[i + 2]) & 0xC0) == 0x80)
            return i;
        from = i + 1;
    }
    return b.size();
}

} // namespace

QByteArray LosslessUtf8::encode(QStringView text) {
    if (text.isValidUtf16()) return text.toUtf8();
    QByteArray out;
    out.reserve(text.size() * 3);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            ++i;
        } else {
            appendUtf8(out, u);  // a lone half gets the three-byte form of its own value
        }
    }
    return out;
}

QString LosslessUtf8::decode(QByteArrayView bytes) {
    qsizetype i = nextLoneHalf(bytes, 0);
    if (i == bytes.size()) return QString::fromUtf8(bytes);
    // ED is always a lead byte, so the runs between lone halves are whole UTF-8 of their own.
    QString out;
    out.reserve(bytes.size());
    qsizetype runStart = 0;
    while (i < bytes.size()) {
        out.append(QString::fromUtf8(bytes.sliced(runStart, i - runStart)));
        out.append(QChar(char16_t(0xD000 | ((quint8(bytes[i + 1]) & 0x3F) << 6) | (quint8(bytes[i + 2]) & 0x3F))));
        runStart = i + 3;
        i = nextLoneHalf(bytes, runStart);
    }
    out.append(QString::fromUtf8(bytes.sliced(runStart)));
    return out;
}

} // namespace qh::platform::sqlite
