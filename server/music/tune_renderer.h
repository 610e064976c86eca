#pragma once
#include <QByteArray>
#include <QString>
#include <chrono>
#include <qcorotask.h>

namespace qh::server {

// Plays an ABC tune into a tagged MP3 with this computer's programs: abc2midi (Debian's
// abcmidi) to MIDI, FluidSynth with a General MIDI soundfont to sound, ffmpeg to MP3.
class TuneRenderer {
public:
    TuneRenderer() = delete;

    struct Tags {
        QString title;
        QString artist;
        QString genre;
        QString lyrics;
    };
    struct Rendered {
        QByteArray mp3;
        double seconds = 0;
        QString failure;  // readable; empty when the tune played
        bool ok() const { return failure.isEmpty(); }
    };

    // What is missing to render songs here (a program or the soundfont), or empty.
    static QString missing();
    // The first General MIDI soundfont found, or empty.
    static QString soundfont();
    static QCoro::Task<Rendered> render(QString abc, Tags tags);

    // A take shorter than this holds hardly any notes: the tune failed.
    static constexpr double ShortestSeconds = 3.0;
    static constexpr int LongestSeconds = 300;
    static constexpr std::chrono::seconds StepLimit{90};
};

} // namespace qh::server
