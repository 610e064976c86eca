#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace qh::server {

// Speech from espeak-ng, on whatever thread calls it. The library keeps one global state, so
// calls are serialised here; each call speaks one piece of text to 16-bit mono PCM and reports
// where every word starts, in milliseconds from the start of that piece.
class EspeakVoice {
public:
    EspeakVoice() = delete;

    struct Word {
        QString text;
        int startMs = 0;
    };
    struct Spoken {
        QByteArray pcm;  // s16le, mono, at sampleRate()
        QList<Word> words;
        bool ok = false;
    };

    // The library's rate; 0 when it could not start (no data files).
    static int sampleRate();
    // The script's own words, each with the time it starts. The library joins some words into
    // one event ("of the") and may point an event at the blank before a word, so its events only
    // time the words: a word it gives no event shares the gap before the next timed one, by length.
    // wordEvents: (0-based code-point position, audio ms); totalMs: the piece's length.
    static QList<Word> alignWords(const QString &text, const QList<std::pair<int, int>> &wordEvents, int totalMs);
    // voice: an espeak-ng voice name ("en-gb+m3"); wordsPerMinute within 80..450.
    static Spoken speak(const QString &text, const QString &voice, int wordsPerMinute);
};

} // namespace qh::server
