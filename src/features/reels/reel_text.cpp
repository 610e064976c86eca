/*
 * Prepares the text that reel screens show: decoded titles, short counts, comment ages, and the
 * headline and synopsis of a hero. decodeText() runs a fixed chain of replacements in which each
 * step works on the result of the one before. The hero functions instead read trimmed raw fields
 * through trimmedText() and do no decoding. Headline and synopsis draw on the same fallback text,
 * so a change to videoDescriptionText() affects both. Nothing is kept between calls except the
 * compiled patterns.
 */
#include "features/reels/reel_text.h"

#include <QRegularExpression>

#include <QDateTime>
#include <QStringDecoder>
#include <utility>
#include "platform/json_fields.h"
#include "platform/text/ecma_regex.h"

namespace qh {

namespace {

using platform::text::EcmaRegex;

// Compiled on the first call and shared afterwards, like the two patterns below.
const EcmaRegex &decimalRef() {
    static const EcmaRegex re(QStringLiteral("&#(\\d+);"), EcmaRegex::Global);
    return re;
}
const EcmaRegex &hexRef() {
    static const EcmaRegex re(QStringLiteral("&#[xX]([0-9a-fA-F]+);"), EcmaRegex::Global);
    return re;
}
const EcmaRegex &escapedCode() {
    static const EcmaRegex re(QStringLiteral("\\\\u([0-9a-fA-F]{4,5})"), EcmaRegex::Global);
    return re;
}

// The character of a code, or the match as written when the number is not a character.
QString characterOr(const QString &digits, int base, const QString &written) {
    // Parsing fails on a number too large for 64 bits, and Unicode ends at 0x10FFFF. So "&#65;"
    // gives "A", while "&#x110000;" stays as written.
    bool ok = false;
    const qulonglong code = digits.toULongLong(&ok, base);
    if (!ok || code > 0x10FFFF) return written;
    const char32_t c = static_cast<char32_t>(code);
    return QString::fromUcs4(&c, 1);
}

const std::pair<const char *, const char16_t *> kNamed[] = {
    {"&amp;", u"&"},      {"&lt;", u"<"},       {"&gt;", u">"},       {"&quot;", u"\""},   {"&#39;", u"'"},
    {"&apos;", u"'"},     {"&nbsp;", u" "},     {"&ndash;", u"\u2013"}, {"&mdash;", u"\u2014"}, {"&hellip;", u"\u2026"},
    {"&lsquo;", u"'"},    {"&rsquo;", u"'"},    {"&ldquo;", u"\""},   {"&rdquo;", u"\""},  {"&bull;", u"\u2022"},
    {"&copy;", u"\u00A9"}, {"&reg;", u"\u00AE"}, {"&trade;", u"\u2122"}, {"&euro;", u"\u20AC"}, {"&pound;", u"\u00A3"},
    {"&yen;", u"\u00A5"},  {"&cent;", u"\u00A2"}, {"&deg;", u"\u00B0"}, {"&plusmn;", u"\u00B1"}, {"&times;", u"\u00D7"},
    {"&divide;", u"\u00F7"}, {"&frac12;", u"\u00BD"}, {"&frac14;", u"\u00BC"}, {"&frac34;", u"\u00BE"},
    {"&hearts;", u"\u2665"}, {"&spades;", u"\u2660"}, {"&clubs;", u"\u2663"}, {"&diams;", u"\u2666"},
};

QString repairMojibake(const QString &text) {
    if (!text.contains(QStringLiteral("Ãƒ")) && !text.contains(QStringLiteral("Ã¢")) && !text.contains(QStringLiteral("Ã‚")))
        return text;
    // toLatin1 would quietly turn anything above U+00FF into "?": such a text is left alone.
    for (const QChar c : text)
        if (c.unicode() > 0xFF) return text;
    // Each character is at most U+00FF by now, so Latin-1 turns it into exactly one byte, and
    // those bytes are read again as UTF-8. The pair U+00C3 U+00A2 becomes the bytes C3 A2, which
    // decode to the single character U+00E2. Bytes that are not valid UTF-8 leave the text as it
    // was.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString repaired = utf8.decode(text.toLatin1());
    if (utf8.hasError() || repaired.contains(QChar(0xFFFD))) return text;
    return repaired;
}

} // namespace

QString ReelText::decodeText(const QString &text) {
    if (text.isEmpty()) return text;
    try {
        // Numeric references go before the named ones, so an ampersand produced here can complete
        // a name: "&#38;lt;" becomes "&lt;" and then "<".
        QString s = decimalRef().replace(text, [](const EcmaRegex::Match &m) { return characterOr(m.captured(1), 10, m.captured(0)); });
        s = hexRef().replace(s, [](const EcmaRegex::Match &m) { return characterOr(m.captured(1), 16, m.captured(0)); });
        s = escapedCode().replace(s, [](const EcmaRegex::Match &m) { return characterOr(m.captured(1), 16, m.captured(0)); });
        for (const auto &[name, character] : kNamed) s.replace(QLatin1String(name), QString::fromUtf16(character));
        s = repairMojibake(s);
        // These match a backslash followed by a letter, two characters in the text, and turn them
        // into the real control character.
        s.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        s.replace(QStringLiteral("\\t"), QStringLiteral("\t"));
        s.replace(QStringLiteral("\\r"), QStringLiteral("\r"));
        return s;
    } catch (...) {
        // An exception in any step gives back the input, not a half-decoded string.
        return text;
    }
}

// Below 1,000 the number is written in full; above that it gets one decimal, so 1500 gives "1.5K"
// and 2500000 gives "2.5M".
QString ReelText::formatCount(qint64 n) {
    if (n >= 1'000'000) return QString::number(double(n) / 1'000'000.0, 'f', 1) + u'M';
    if (n < 1'000) return QString::number(n);
    return QString::number(double(n) / 1'000.0, 'f', 1) + u'K';
}

QString ReelText::countOf(qint64 n, const QString &one, const QString &many) {
    // The singular depends on the exact number, not on its shortened form; 0 takes the plural.
    return formatCount(n) + u' ' + (n == 1 ? one : many);
}

QString ReelText::descriptionOf(const Json &item) {
    const Json *title = json::member(item, "title");
    // A title that is present decides the result even when it is empty; scene_text is used only
    // when the title is missing or null.
    if (title && !title->is_null()) return decodeText(json::string(title));
    return decodeText(json::string(item, "scene_text"));
}

QString ReelText::formatCommentTimestamp(platform::Timestamp at, platform::Timestamp now) {
    // Division drops the remainder, so 5400 seconds reads "1h". A time later than now gives a
    // negative difference and reads "Just now". From seven days on, the local month and day are
    // shown without a year.
    const qint64 seconds = (now.micros() - at.micros()) / 1'000'000;
    if (seconds < 60) return QStringLiteral("Just now");
    if (seconds < 3600) return QStringLiteral("%1m").arg(seconds / 60);
    if (seconds < 86400) return QStringLiteral("%1h").arg(seconds / 3600);
    if (seconds < 7 * 86400) return QStringLiteral("%1d").arg(seconds / 86400);
    const QDate day = QDateTime::fromMSecsSinceEpoch(at.micros() / 1000).toLocalTime().date();
    return QStringLiteral("%1/%2").arg(day.month()).arg(day.day());
}

namespace {
QString trimmedText(const Json &item, const char *key) {
    const Json *v = json::member(item, key);
    // A missing, non-string or blank field all come back empty, so callers need a single isEmpty()
    // check to fall through to the next source.
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()).trimmed() : QString();
}
} // namespace

QString ReelText::videoDescriptionText(const Json &item) {
    for (const char *key : {"scene_text", "title", "description", "sceneText", "caption"}) {
        const QString text = trimmedText(item, key);
        if (!text.isEmpty()) return text;
    }
    return {};
}

QString ReelText::firstLine(const QString &text) {
    // Trimming first skips leading blank lines: "\n\nHi\nthere" gives "Hi".
    const QString trimmed = text.trimmed();
    const qsizetype feed = trimmed.indexOf(u'\n');
    return feed < 0 ? trimmed : trimmed.left(feed).trimmed();
}

QString ReelText::heroHeadline(const Json &item) {
    const QString title = trimmedText(item, "title");
    return title.isEmpty() ? firstLine(videoDescriptionText(item)) : title;
}

QString ReelText::heroSynopsisPreview(const Json &item) {
    const QString description = trimmedText(item, "description");
    if (!description.isEmpty()) return description;
    const QString text = videoDescriptionText(item);
    if (text.isEmpty()) return {};
    QStringList lines;
    for (const QString &piece : text.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        const QString line = piece.trimmed();
        if (!line.isEmpty()) lines << line;
    }
    // The first line is dropped because heroHeadline() shows it when there is no title; the rest
    // are joined into one paragraph.
    if (lines.size() >= 2) return lines.mid(1).join(u' ');
    const Json *sceneValue = json::member(item, "scene_text");
    // sceneText is read only if the scene_text key is absent; a blank scene_text does not fall
    // back to it.
    const QString scene = sceneValue ? trimmedText(item, "scene_text") : trimmedText(item, "sceneText");
    const QString title = trimmedText(item, "title");
    if (!title.isEmpty() && !scene.isEmpty() && title != scene) return scene;
    if (heroHeadline(item).isEmpty()) return {};
    const QString first = lines.isEmpty() ? text : lines.first();
    if (first.size() < 96) return {};
    // Looks for a word break from position 72, giving up at 100, then skips the whitespace. In a
    // 120-character line with a space at 75, the tail starts at 76 and its 44 characters are
    // returned. A tail under 12 characters is not worth showing and gives an empty result.
    qsizetype at = 72;
    while (at < first.size() && at < 100 && !first.at(at).isSpace()) ++at;
    while (at < first.size() && first.at(at).isSpace()) ++at;
    if (at < first.size() && first.size() - at >= 12) return first.mid(at).trimmed();
    return {};
}

} // namespace qh
