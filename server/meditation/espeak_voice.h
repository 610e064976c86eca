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
    // voice: an espeak-ng voice name ("en-gb+m3"); wordsPerMinute within 80..450.
    static Spoken speak(const QString &text, const QString &voice, int wordsPerMinute);
};

} // namespace qh::server
