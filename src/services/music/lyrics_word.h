/*
 * Holds a timed word at microsecond precision and reports it in whole milliseconds; equality and
 * hashing use the full time with the text, so equal words hash alike.
 */
#pragma once
#include <QHashFunctions>
#include <QString>
#include <chrono>

namespace qh {

// One timed word (or phrase) of a song's lyrics.
struct LyricsWord {
    std::chrono::microseconds timestamp{0};
    QString word;

    // Truncates: 1500999 microseconds give 1500.
    qint64 timestampMs() const { return timestamp.count() / 1000; }
    // "[1500]hello"
    QString toString() const { return u'[' + QString::number(timestampMs()) + u']' + word; }
    friend bool operator==(const LyricsWord &a, const LyricsWord &b) { return a.timestamp == b.timestamp && a.word == b.word; }
};

inline size_t qHash(const LyricsWord &w, size_t seed = 0) { return ::qHash(qint64(w.timestamp.count()), seed) ^ ::qHash(w.word, seed); }

} // namespace qh
