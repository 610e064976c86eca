/*
 * Turns lyrics text into lines and timed words. Text holding at least one "[m:ss]" stamp goes
 * through parseLrc, which collects the entries, sorts them by time and then either keeps each as a
 * line or groups them; other text becomes evenly spaced lines without words. Blank text gives the
 * shared empty value.
 */
#include "services/music/lyrics_parser.h"

#include <algorithm>
#include <cmath>
#include "platform/text/ecma_regex.h"

namespace qh {

namespace {

// The two patterns of the lyrics forms.
const platform::text::EcmaRegex &anyTimestamp() {
    static const platform::text::EcmaRegex re(QStringLiteral("\\[\\d+:\\d+\\.?\\d*\\]"));
    return re;
}
const platform::text::EcmaRegex &timedEntry() {
    // The captures are minutes, seconds with an optional fraction, and the text up to the next "["
    // or line end: "[0:01.5]Hello [0:02]world" gives two entries.
    static const platform::text::EcmaRegex re(QStringLiteral("\\[(\\d+):(\\d+\\.?\\d*)\\]([^\\[\\n]*)"));
    return re;
}

} // namespace

LyricsDataPtr LyricsParser::parseAny(const QString &text) {
    if (text.trimmed().isEmpty()) return LyricsData::empty();
    return anyTimestamp().hasMatch(text) ? parseLrc(text) : parsePlainText(text);
}

LyricsDataPtr LyricsParser::parsePlainText(const QString &text) {
    if (text.trimmed().isEmpty()) return LyricsData::empty();
    auto data = std::make_shared<LyricsData>();
    const QStringList pieces = text.split(u'\n');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString line = pieces[i].trimmed();
        if (line.isEmpty()) continue;  // its number is used up all the same
        data->lines.append(LyricsLine{std::chrono::microseconds(PlainLineGap) * i, line, {}});
    }
    return data;
}

LyricsDataPtr LyricsParser::parseLrc(const QString &text) {
    if (text.trimmed().isEmpty()) return LyricsData::empty();
    auto data = std::make_shared<LyricsData>();
    QList<LyricsWord> words;
    for (const auto &m : timedEntry().globalMatch(text)) {
        bool minutesOk = false, secondsOk = false;
        const qint64 minutes = m.captured(1).toLongLong(&minutesOk);
        QString secondsText = m.captured(2);
        if (secondsText.endsWith(u'.')) secondsText.chop(1);
        const double seconds = secondsText.toDouble(&secondsOk);
        const QString entry = m.captured(3).trimmed();
        if (entry.isEmpty()) continue;
        // Tags are read from the text after a stamp, as in "[0:00]ti:Song", and before the time
        // check, so an unreadable time does not lose them.
        if (entry.startsWith(QLatin1String("ti:"))) { data->title = entry.mid(3).trimmed(); continue; }
        if (entry.startsWith(QLatin1String("ar:"))) { data->artist = entry.mid(3).trimmed(); continue; }
        if (entry.startsWith(QLatin1String("al:"))) { data->album = entry.mid(3).trimmed(); continue; }
        if (!minutesOk || !secondsOk || !std::isfinite(seconds)) continue;
        // "[1:05.43]" gives 60000 + 5430 = 65430. Rounding matters because 5.43 has no exact
        // binary form and the product may fall just short.
        const qint64 ms = minutes * 60000 + std::llround(seconds * 1000);  // halves away from zero
        const QString word = cleanWordText(entry);
        if (!word.isEmpty()) words.append(LyricsWord{std::chrono::milliseconds(ms), word});
    }
    // Stable, so entries with the same stamp keep their order in the text.
    std::stable_sort(words.begin(), words.end(), [](const LyricsWord &a, const LyricsWord &b) { return a.timestamp < b.timestamp; });
    data->lines = isLineTimed(text, words) ? oneLinePerEntry(words) : groupWordsIntoLines(words);
    // Moved last, since the lines above are built from words.
    data->allWords = std::move(words);
    return data;
}

QString LyricsParser::cleanWordText(const QString &text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return {};
    for (QChar c : {u'[', u']', u'(', u')'})
        if (t.contains(c)) return {};
    // The curly apostrophe goes but the straight one stays: "don’t" becomes "dont", while "don't"
    // is unchanged.
    static const QString dropped = QStringLiteral(",.;\"\u201C\u201D\u201E\u201F\u2018\u2019\u00AB\u00BB");
    t.removeIf([](QChar c) { return dropped.contains(c); });
    return t.trimmed();
}

bool LyricsParser::isLineTimed(const QString &text, const QList<LyricsWord> &words) {
    const bool phrases = std::any_of(words.cbegin(), words.cend(), [](const LyricsWord &w) { return w.word.contains(u' '); });
    if (!phrases) return false;
    // One line with two stamps is enough to call the text word-timed; the raw text is searched, so
    // stamps whose entries were dropped count too.
    for (const QString &line : text.split(u'\n'))
        if (anyTimestamp().globalMatch(line).size() > 1) return false;
    return true;
}

QList<LyricsLine> LyricsParser::oneLinePerEntry(const QList<LyricsWord> &words) {
    QList<LyricsLine> lines;
    for (const LyricsWord &w : words) lines.append(LyricsLine{w.timestamp, w.word, {w}});
    return lines;
}

QList<LyricsLine> LyricsParser::groupWordsIntoLines(const QList<LyricsWord> &words) {
    QList<LyricsLine> lines;
    for (qsizetype start = 0; start < words.size(); start += WordsPerLine) {
        // Twenty words give lines of 8, 8 and 4; start stays below the size, so group has a first
        // word to take the time from.
        const QList<LyricsWord> group = words.mid(start, WordsPerLine);
        QStringList texts;
        for (const LyricsWord &w : group) texts << w.word;
        lines.append(LyricsLine{group.front().timestamp, texts.join(u' '), group});
    }
    return lines;
}

} // namespace qh
