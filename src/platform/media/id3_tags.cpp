/*
 * Takes ID3v2 tags apart and builds new ones, all in memory. readId3v2() checks the header, then
 * walks the frames and undoes their packing. The per-frame functions take the encoding from the
 * body's first byte and leave the text to decodeId3Text(). Sizes come in two forms, syncsafe and
 * plain big-endian, and the tag's major version decides which applies.
 */
#include "platform/media/id3_tags.h"

#include <QStringDecoder>

namespace qh::platform::media {

namespace {

// Seven bits per byte, the top bit ignored: 00 00 02 01 gives 2 * 128 + 1 = 257. The caller must
// make sure that four bytes exist at `at`.
quint32 syncsafe(const QByteArray &b, qsizetype at) {
    return (quint32(uchar(b[at]) & 0x7F) << 21) | (quint32(uchar(b[at + 1]) & 0x7F) << 14) |
           (quint32(uchar(b[at + 2]) & 0x7F) << 7) | quint32(uchar(b[at + 3]) & 0x7F);
}

// Eight bits per byte: 00 00 02 01 gives 513 here. Using the wrong one of the two readers would
// misplace the frames that follow.
quint32 bigEndian32(const QByteArray &b, qsizetype at) {
    return (quint32(uchar(b[at])) << 24) | (quint32(uchar(b[at + 1])) << 16) | (quint32(uchar(b[at + 2])) << 8) |
           quint32(uchar(b[at + 3]));
}

// FF 00 back to FF.
QByteArray resynchronised(const QByteArray &b) {
    QByteArray out;
    out.reserve(b.size());
    for (qsizetype i = 0; i < b.size(); ++i) {
        out.append(b[i]);
        // Skips one zero after FF, so FF 00 00 becomes FF 00.
        if (uchar(b[i]) == 0xFF && i + 1 < b.size() && b[i + 1] == '\0') ++i;
    }
    return out;
}

// The inverse of syncsafe(): 257 becomes 00 00 02 01. Only the low 28 bits are written.
void appendSyncsafe(QByteArray &out, quint32 v) {
    out.append(char((v >> 21) & 0x7F)).append(char((v >> 14) & 0x7F)).append(char((v >> 7) & 0x7F)).append(char(v & 0x7F));
}

bool validFrameId(const QByteArray &id) {
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

QString withoutTrailingNuls(QString text) {
    while (text.endsWith(QChar(u'\0'))) text.chop(1);
    return text;
}

} // namespace

bool hasId3v1(const QByteArray &bytes) { return bytes.size() >= 128 && bytes.mid(bytes.size() - 128, 3) == "TAG"; }

std::optional<Id3v2Tag> readId3v2(const QByteArray &bytes) {
    if (bytes.size() < 10 || !bytes.startsWith("ID3")) return std::nullopt;
    Id3v2Tag tag;
    tag.major = uchar(bytes[3]);
    tag.revision = uchar(bytes[4]);
    if (tag.major != 3 && tag.major != 4) return std::nullopt;
    const uchar flags = uchar(bytes[5]);
    const quint32 size = syncsafe(bytes, 6);
    // The stored size leaves out the ten header bytes.
    if (bytes.size() < qsizetype(size) + 10) return std::nullopt;
    QByteArray body = bytes.mid(10, size);
    const bool tagUnsync = flags & 0x80;
    // In 2.3 the whole tag is unsynchronised; in 2.4 each frame is, and says so itself.
    if (tagUnsync && tag.major == 3) body = resynchronised(body);

    qsizetype at = 0;
    if (flags & 0x40) {
        if (body.size() < 4) return tag;
        // The 2.3 size does not count its own four bytes, the 2.4 size does: a stored 6 moves the
        // walk to 10 in the first case and to 6 in the second.
        const quint32 extended = tag.major == 3 ? bigEndian32(body, 0) + 4 : syncsafe(body, 0);
        at = extended;
    }
    while (at + 10 <= body.size()) {
        const QByteArray id = body.mid(at, 4);
        if (id.at(0) == '\0' || !validFrameId(id)) break; // padding
        const quint32 frameSize = tag.major == 4 ? syncsafe(body, at + 4) : bigEndian32(body, at + 4);
        const uchar format = uchar(body[at + 9]);
        const qsizetype start = at + 10;
        // Compared with what remains, so a frame that runs past the body ends the walk before
        // anything is copied.
        if (qsizetype(frameSize) > body.size() - start) break;
        QByteArray frame = body.mid(start, frameSize);
        // Advanced by the stored size now, because the unpacking below shortens `frame`.
        at = start + frameSize;

        bool unreadable = false;
        if (tag.major == 3) {
            unreadable = format & 0xC0; // compressed or encrypted
            if (format & 0x20) frame.remove(0, 1); // group id
        } else {
            unreadable = format & 0x0C;
            // The group byte stands before the length indicator, so it must go first for the next
            // cut to remove the right four bytes.
            if (format & 0x40) frame.remove(0, 1);
            if (format & 0x02 || tagUnsync) frame = resynchronised(frame.mid(format & 0x01 ? 4 : 0));
            else if (format & 0x01) frame.remove(0, 4);
        }
        if (!unreadable) tag.frames.push_back({id, std::move(frame)});
    }
    return tag;
}

QString decodeId3Text(char encoding, const QByteArray &bytes, qsizetype from, qsizetype *consumed) {
    const qsizetype n = bytes.size();
    if (from >= n) {
        if (consumed) *consumed = 0;
        return {};
    }
    if (encoding == 1 || encoding == 2) {
        // Steps in pairs from `from`, so zeros that straddle two characters, as in 01 00 00 41,
        // are not taken for a terminator.
        qsizetype end = from;
        while (end + 1 < n && !(bytes[end] == '\0' && bytes[end + 1] == '\0')) end += 2;
        const bool terminated = end + 1 < n;
        const qsizetype stop = terminated ? end : n;
        QByteArray raw = bytes.mid(from, stop - from);
        // For 41 00 00 00 read from 0, the text ends at 2 and 4 bytes are consumed, which puts the
        // caller on the next string.
        if (consumed) *consumed = (terminated ? end + 2 : n) - from;
        // Stays big-endian for encoding 2, and for encoding 1 when there is no byte order mark.
        QStringDecoder::Encoding e = QStringDecoder::Utf16BE;
        if (encoding == 1 && raw.size() >= 2) {
            if (uchar(raw[0]) == 0xFF && uchar(raw[1]) == 0xFE) e = QStringDecoder::Utf16LE;
            if ((uchar(raw[0]) == 0xFF && uchar(raw[1]) == 0xFE) || (uchar(raw[0]) == 0xFE && uchar(raw[1]) == 0xFF)) raw.remove(0, 2);
        }
        QStringDecoder decoder(e);
        return decoder.decode(raw);
    }
    qsizetype end = bytes.indexOf('\0', from);
    const bool terminated = end >= 0;
    if (!terminated) end = n;
    if (consumed) *consumed = (terminated ? end + 1 : n) - from;
    const QByteArray raw = bytes.mid(from, end - from);
    return encoding == 3 ? QString::fromUtf8(raw) : QString::fromLatin1(raw);
}

std::optional<Id3Lyrics> unsyncedLyricsOf(const Id3Frame &frame) {
    // One encoding byte and three language bytes come before the descriptor, which is why decoding
    // starts at 4.
    if (frame.id != "USLT" || frame.body.size() < 4) return std::nullopt;
    const char encoding = frame.body[0];
    if (encoding < 0 || encoding > 3) return std::nullopt;
    Id3Lyrics out;
    out.language = QString::fromLatin1(frame.body.mid(1, 3));
    qsizetype used = 0;
    out.descriptor = decodeId3Text(encoding, frame.body, 4, &used);
    // If the descriptor has no terminator, `used` reaches the end of the body and the text comes
    // out empty.
    out.text = withoutTrailingNuls(decodeId3Text(encoding, frame.body, 4 + used));
    return out;
}

std::optional<Id3UserText> userTextOf(const Id3Frame &frame) {
    if (frame.id != "TXXX" || frame.body.isEmpty()) return std::nullopt;
    const char encoding = frame.body[0];
    if (encoding < 0 || encoding > 3) return std::nullopt;
    Id3UserText out;
    qsizetype used = 0;
    out.description = decodeId3Text(encoding, frame.body, 1, &used);
    QStringList values;
    // `used` is set anew in each round before the step. For 03 'k' 00 'a' 00 'b' the values start
    // at 3 and 5, giving "a\nb".
    for (qsizetype at = 1 + used; at < frame.body.size(); at += used) {
        values << decodeId3Text(encoding, frame.body, at, &used);
        if (used == 0) break;
    }
    out.value = values.join(u'\n');
    return out;
}

std::optional<QString> textFrameValue(const Id3Frame &frame) {
    if (!frame.id.startsWith('T') || frame.id == "TXXX" || frame.body.isEmpty()) return std::nullopt;
    const char encoding = frame.body[0];
    if (encoding < 0 || encoding > 3) return std::nullopt;
    // Decoding stops at the first terminator, so of several values only the first is returned.
    return withoutTrailingNuls(decodeId3Text(encoding, frame.body, 1));
}

QByteArray writeId3v24(const Id3TagContent &content) {
    QByteArray frames;
    const auto appendFrame = [&frames](const QByteArray &id, const QByteArray &body) {
        frames.append(id.left(4));
        appendSyncsafe(frames, quint32(body.size()));
        frames.append(2, '\0');
        frames.append(body);
    };
    for (const auto &[id, value] : content.textFrames) {
        if (value.trimmed().isEmpty()) continue;
        appendFrame(id, '\x03' + value.toUtf8());
    }
    if (!content.lyrics.trimmed().isEmpty()) {
        QByteArray language = content.lyricsLanguage.left(3);
        // Pads to exactly three bytes, "en" to "en ", since readers find the descriptor by a fixed
        // offset.
        language.append(3 - language.size(), ' ');
        // The zero byte ends an empty descriptor.
        appendFrame("USLT", '\x03' + language + '\0' + content.lyrics.toUtf8());
    }
    // The length is explicit because the literal holds zero bytes.
    QByteArray out("ID3\x04\x00\x00", 6);
    appendSyncsafe(out, quint32(frames.size()));
    return out + frames;
}

QByteArray withoutId3v2(const QByteArray &bytes) {
    if (bytes.size() < 10 || !bytes.startsWith("ID3")) return bytes;
    // Neither header nor footer is in the stored size: 257 ends the tag at 267, or at 277 with a
    // footer.
    qsizetype end = 10 + syncsafe(bytes, 6);
    if (uchar(bytes[5]) & 0x10) end += 10; // footer
    // A size beyond the data gives an empty result.
    return bytes.mid(std::min(end, bytes.size()));
}

} // namespace qh::platform::media
