/*
 * Loads the fonts embedded under :/fonts and sets which families stand in for others.
 * loadApplicationFonts goes through files() and gives each path to registerFont, which first sends
 * fonts named "fa-…" through iconCodePointsOnly: unicodeMappings reads the character map, the
 * private-use part is kept and buildCmap writes it as a new table. The functions that ask
 * QFontDatabase for families see the embedded faces only after this loading. monoFamily keeps its
 * first answer for the rest of the run, so it too belongs after it.
 */
#include "common/app_fonts.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <vector>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>

namespace qh {

namespace {
quint32 be32(const uchar *p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }
quint16 be16(const uchar *p) { return quint16(p[0] << 8 | p[1]); }
void put32(QByteArray &b, quint32 v) { b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v)); }
void put16(QByteArray &b, quint16 v) { b.append(char(v >> 8)).append(char(v)); }

bool isPrivateUse(char32_t c) { return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0x10FFFD); }

// Every code point -> glyph of the font's Unicode subtables (formats 4 and 12).
std::map<char32_t, quint32> unicodeMappings(const uchar *cmap, quint32 length) {
    std::map<char32_t, quint32> out;
    if (length < 4) return out;
    const quint16 count = be16(cmap + 2);
    // Record i ends at byte 4 + 8 × (i + 1), so a count larger than the table can hold stops at
    // the last whole record: with length 20, records 0 and 1 are read and record 2 (end 28) is
    // not.
    for (quint16 i = 0; i < count && 4 + 8 * (i + 1) <= length; ++i) {
        const uchar *rec = cmap + 4 + 8 * i;
        const quint16 platform = be16(rec), encoding = be16(rec + 2);
        const quint32 at = be32(rec + 4);
        // Platform 0 is Unicode; platform 3 is Windows, where encoding 1 covers the BMP and 10 the
        // full range. Other encodings do not map Unicode code points and are skipped.
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode || at + 8 > length) continue;
        const uchar *t = cmap + at;
        const quint16 format = be16(t);
        if (format == 4) {
            const quint32 size = be16(t + 2);
            const quint16 segs = be16(t + 6) / 2;
            // A format 4 subtable has 14 bytes of header, 2 of padding and four arrays of 2 bytes
            // per segment: 3 segments need 40 bytes.
            if (at + size > length || 16u + 8u * segs > size) continue;
            const uchar *ends = t + 14, *starts = ends + 2 * segs + 2, *deltas = starts + 2 * segs, *ranges = deltas + 2 * segs;
            for (quint16 s = 0; s < segs; ++s) {
                const quint16 start = be16(starts + 2 * s), end = be16(ends + 2 * s), delta = be16(deltas + 2 * s);
                const quint16 range = be16(ranges + 2 * s);
                // 0xFFFF belongs to the closing segment the format demands and is no real mapping.
                for (quint32 c = start; c <= end && c != 0xFFFF; ++c) {
                    quint32 glyph = 0;
                    if (range == 0) {
                        // The sum wraps at 16 bits: 0xF000 with delta 0x1005 gives 0x10005, so
                        // glyph 5.
                        glyph = quint16(c + delta);
                    } else {
                        // A non-zero range offset counts bytes from its own place in the ranges
                        // array, not from the start of the subtable.
                        const uchar *g = ranges + 2 * s + range + 2 * (c - start);
                        if (g + 2 > t + size) break;
                        glyph = be16(g);
                        // Glyph 0 means "missing", so it must stay 0 and not be shifted by the
                        // delta.
                        if (glyph) glyph = quint16(glyph + delta);
                    }
                    // emplace keeps an existing entry: when several subtables map a code point,
                    // the first one read wins.
                    if (glyph) out.emplace(char32_t(c), glyph);
                }
            }
        } else if (format == 12 && at + 16 <= length) {
            const quint32 groups = be32(t + 12);
            // Multiplied in 64 bits, so that a huge group count cannot wrap round and pass the
            // check.
            if (at + 16 + quint64(groups) * 12 > length) continue;
            for (quint32 g = 0; g < groups; ++g) {
                const uchar *grp = t + 16 + 12 * g;
                const quint32 start = be32(grp), end = std::min(be32(grp + 4), 0x10FFFFu), glyph = be32(grp + 8);
                for (quint32 c = start; c <= end; ++c) out.emplace(char32_t(c), glyph + (c - start));
            }
        }
    }
    return out;
}

// A cmap of a format 4 (BMP) and a format 12 subtable for the given mappings.
QByteArray buildCmap(const std::map<char32_t, quint32> &map) {
    struct Run { quint32 start, end, glyph; };
    std::vector<Run> runs;
    for (const auto &[c, g] : map) {
        // A run grows only while code point and glyph both rise by one: U+F001→10 and U+F002→11
        // share a run, U+F003→20 starts the next.
        if (!runs.empty() && runs.back().end + 1 == c && runs.back().glyph + (c - runs.back().start) == g) runs.back().end = c;
        else runs.push_back({quint32(c), quint32(c), g});
    }
    QByteArray f4;
    std::vector<Run> bmp;
    // Format 4 holds 16-bit code points and needs 0xFFFF for its closing segment, so runs that
    // reach it or go beyond are left to format 12, which gets every run.
    for (const Run &r : runs)
        if (r.end < 0xFFFF) bmp.push_back(r);
    const quint16 segs = quint16(bmp.size() + 1);
    // The header's binary search fields come from the largest power of two within segs: 5 segments
    // give pow 4 and log 2, written as 8, 2 and 2.
    quint16 pow = 1, log = 0;
    while (pow * 2 <= segs) pow *= 2, ++log;
    put16(f4, 4), put16(f4, quint16(16 + 8 * segs)), put16(f4, 0), put16(f4, quint16(2 * segs));
    put16(f4, quint16(2 * pow)), put16(f4, log), put16(f4, quint16(2 * segs - 2 * pow));
    for (const Run &r : bmp) put16(f4, quint16(r.end));
    put16(f4, 0xFFFF), put16(f4, 0);
    for (const Run &r : bmp) put16(f4, quint16(r.start));
    put16(f4, 0xFFFF);
    // The delta is stored modulo 65536: start 0xF001 with glyph 10 gives 0x1009, and 0xF001 +
    // 0x1009 wraps back to 10.
    for (const Run &r : bmp) put16(f4, quint16(r.glyph - r.start));
    // The closing segment's delta turns 0xFFFF into glyph 0.
    put16(f4, 1);
    // Zero range offsets tell a reader to use the delta alone, so no glyph array follows.
    for (quint16 i = 0; i < segs; ++i) put16(f4, 0);
    QByteArray f12;
    put16(f12, 12), put16(f12, 0), put32(f12, quint32(16 + 12 * runs.size())), put32(f12, 0), put32(f12, quint32(runs.size()));
    for (const Run &r : runs) put32(f12, r.start), put32(f12, r.end), put32(f12, r.glyph);
    QByteArray cmap;
    put16(cmap, 0), put16(cmap, 2);
    // The header (4 bytes) and two records of 8 put the first subtable at byte 20, with the second
    // right behind it. Records must be sorted by platform and encoding, hence 1 before 10.
    put16(cmap, 3), put16(cmap, 1), put32(cmap, 20);
    put16(cmap, 3), put16(cmap, 10), put32(cmap, quint32(20 + f4.size()));
    return cmap + f4 + f12;
}

bool isIconFont(const QString &path) { return QFileInfo(path).fileName().startsWith(QLatin1String("fa-")); }

// A font stored uncompressed is handed over where it lies in the library: given its path, the
// database would read the whole file into a heap copy, and read it again for each face drawn.
int registerFont(const QString &path) {
    const QResource resource(path);
    if (isIconFont(path) && resource.isValid()) {
        QByteArray bytes = resource.uncompressedData();
        const QByteArray icons = AppFonts::iconCodePointsOnly(bytes);
        // An empty result means there was nothing to filter, and the font is then registered like
        // the others below.
        if (!icons.isEmpty()) return QFontDatabase::addApplicationFontFromData(icons);
    }
    // fromRawData does not copy, so the resource's memory has to outlive the registered font.
    // Compressed data would not be readable as a font in place and goes by path instead.
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.size() > 0)
        return QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size())));
    return QFontDatabase::addApplicationFont(path);
}
} // namespace

QByteArray AppFonts::iconCodePointsOnly(const QByteArray &font) {
    const auto *data = reinterpret_cast<const uchar *>(font.constData());
    const qsizetype size = font.size();
    if (size < 12) return {};
    const quint16 tables = be16(data + 4);
    if (12 + 16 * qsizetype(tables) > size) return {};
    for (quint16 i = 0; i < tables; ++i) {
        const uchar *rec = data + 12 + 16 * i;
        if (be32(rec) != 0x636D6170) continue;  // 'cmap'
        const quint32 offset = be32(rec + 8), length = be32(rec + 12);
        // Added in 64 bits, as two 32-bit values could wrap to a small sum.
        if (quint64(offset) + length > quint64(size)) return {};
        const std::map<char32_t, quint32> all = unicodeMappings(data + offset, length);
        std::map<char32_t, quint32> icons;
        for (const auto &[c, g] : all)
            if (isPrivateUse(c)) icons.emplace(c, g);
        // icons is a subset of all, so equal sizes mean that no text code point was found; this
        // also covers a map from which nothing could be read.
        if (icons.size() == all.size()) return {};
        // The new table goes at the end; only its directory entry changes.
        QByteArray out = font;
        while (out.size() % 4) out.append('\0');
        // Taken after the padding: tables in a font file start at a multiple of four.
        const quint32 at = quint32(out.size());
        const QByteArray cmap = buildCmap(icons);
        out += cmap;
        while (out.size() % 4) out.append('\0');
        quint32 sum = 0;
        // The table checksum is the 32-bit wrapping sum of its big-endian words; the zero padding
        // makes the last word whole.
        for (qsizetype k = at; k < out.size(); k += 4) sum += be32(reinterpret_cast<const uchar *>(out.constData()) + k);
        // Fetched after the last append, which may move the buffer.
        char *entry = out.data() + 12 + 16 * i;
        const auto write32 = [](char *p, quint32 v) { p[0] = char(v >> 24), p[1] = char(v >> 16), p[2] = char(v >> 8), p[3] = char(v); };
        // The tag at the entry's start stays. The length is that of the table without its padding.
        write32(entry + 4, sum), write32(entry + 8, at), write32(entry + 12, quint32(cmap.size()));
        return out;
    }
    return {};
}

QStringList AppFonts::files() {
    QStringList paths;
    const QDir dir(QStringLiteral(":/fonts"));
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) paths << dir.filePath(name);
    return paths;
}

bool AppFonts::loadApplicationFonts() {
    static bool loaded = false;
    static bool ok = true;
    if (loaded) return ok;
    // Set before the loop, so a failed load is not tried again: later calls return the first
    // result.
    loaded = true;
    for (const QString &path : files()) {
        if (registerFont(path) < 0) {
            qWarning().noquote() << "[fonts] could not load" << path;
            // One bad file does not keep the remaining ones from being registered.
            ok = false;
        }
    }
    return ok;
}

QString AppFonts::colourEmojiFamily() {
    const QStringList families = QFontDatabase::families();
    // The order is the preference when several are installed; the looser search below runs only
    // when none of these is.
    for (const char *known : {"Noto Color Emoji", "Twemoji", "JoyPixels", "EmojiOne Color", "Apple Color Emoji", "Segoe UI Emoji"})
        if (families.contains(QLatin1String(known))) return QString::fromLatin1(known);
    for (const QString &family : families)
        if (family.contains(QLatin1String("Color Emoji"), Qt::CaseInsensitive)) return family;
    return {};
}

QString AppFonts::monoFamily() {
    static const QString chosen = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char *known : {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Ubuntu Mono", "Fira Mono",
                                  "Source Code Pro", "Nimbus Mono PS", "FreeMono"})
            if (installed.contains(QLatin1String(known))) return QString::fromLatin1(known);
        // Fixed pitch alone is not enough, since an emoji face can count as such.
        for (const QString &family : installed)
            if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family) &&
                !family.contains(QLatin1String("Emoji"), Qt::CaseInsensitive))
                return family;
        return QStringLiteral("monospace");
    }();
    return chosen;
}

void AppFonts::preferColourEmoji() {
    const QString emoji = colourEmojiFamily();
    if (emoji.isEmpty()) return;
    // QFont::substitutions() adds names that have substitutes but need not be installed
    // themselves.
    QStringList families = QFontDatabase::families() + QFont::substitutions();
    families.removeDuplicates();
    for (const QString &family : std::as_const(families)) {
        if (family == emoji || QFont::substitutes(family).contains(emoji)) continue;
        // Appends to the family's list, so substitutes set earlier keep their precedence over the
        // emoji face.
        QFont::insertSubstitution(family, emoji);
    }
}

void AppFonts::useInterfaceFamily() {
    QFont base = QGuiApplication::font();
    base.setFamilies({interfaceFamily()});
    QGuiApplication::setFont(base);
}

void AppFonts::substituteDisplayFamily() {
    if (QFontDatabase::families().contains(displayFamily())) return;
    // Once set, this entry makes the display family show up in QFont::substitutions(), so calling
    // this before preferColourEmoji gives that family the emoji face as well.
    if (!QFont::substitutes(displayFamily()).contains(interfaceFamily())) QFont::insertSubstitution(displayFamily(), interfaceFamily());
}

} // namespace qh
