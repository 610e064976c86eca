#pragma once
#include <QList>
#include "services/music/lyrics_word.h"

namespace qh {

// One display line of lyrics: its start, its text and (for timed lyrics) its words.
struct LyricsLine {
    std::chrono::microseconds timestamp{0};
    QString text;
    QList<LyricsWord> words;

    // "[1:05.43]": whole minutes, two-digit seconds, hundredths truncated.
    QString formattedTimestamp() const {
        const qint64 ms = timestamp.count() / 1000;
        return QStringLiteral("[%1:%2.%3]")
            .arg(ms / 60000)
            .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
            .arg(ms % 1000 / 10, 2, 10, QLatin1Char('0'));
    }
    QString toString() const { return formattedTimestamp() + u' ' + text; }
    // The words are not compared.
    friend bool operator==(const LyricsLine &a, const LyricsLine &b) { return a.timestamp == b.timestamp && a.text == b.text; }
};

inline size_t qHash(const LyricsLine &l, size_t seed = 0) { return ::qHash(qint64(l.timestamp.count()), seed) ^ ::qHash(l.text, seed); }

} // namespace qh
