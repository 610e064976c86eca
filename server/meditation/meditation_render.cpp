/*
 * Turns the pieces of a meditation into one MP3 while later pieces are still being spoken. The
 * constructor starts ffmpeg and a worker thread; the worker makes raw sound and posts each piece
 * back to the object's own thread, where acceptSpoken() times it and writes it to ffmpeg's input.
 * After the last piece speechDone() closes that input, ffmpeg exits, and its exit handler calls
 * finish(), which reports the result and schedules the object's deletion.
 */
#include "server/meditation/meditation_render.h"

#include <QThread>
#include <cmath>
#include "server/event_stream.h"
#include "server/meditation/espeak_voice.h"

namespace qh::server {

// The sound is 16-bit mono, two bytes a sample, and word times count from the start of the piece.
// A plain gap has neither words nor marker.
struct MeditationRender::Spoken {
    QByteArray pcm;
    QList<EspeakVoice::Word> words;
    QString marker;  // a silence the script asked for, shown as its marker
};

namespace {

double rounded(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

} // namespace

MeditationRender::MeditationRender(Options options, std::shared_ptr<EventStream> stream, QObject *parent)
    : QObject(parent), _options(std::move(options)), _stream(std::move(stream)) {
    _rate = EspeakVoice::sampleRate();
    if (_rate == 0) {
        // Queued, so the caller can connect to finished() before it fires.
        QMetaObject::invokeMethod(this, [this] { finish(QStringLiteral("espeak-ng could not start (are its data files installed?)")); },
                                  Qt::QueuedConnection);
        return;
    }
    connect(&_encoder, &QProcess::readyReadStandardOutput, this, [this] {
        const QByteArray bytes = _encoder.readAllStandardOutput();
        _mp3 += bytes;
        if (_stream) _stream->write(bytes);
    });
    connect(&_encoder, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        _mp3 += _encoder.readAllStandardOutput();
        // A speech failure goes first: ffmpeg may still exit normally after it, with an MP3 that
        // merely stops early.
        if (!_speechFailure.isEmpty()) finish(_speechFailure);
        else if (status != QProcess::NormalExit || code != 0)
            finish(QStringLiteral("ffmpeg could not encode the audio: %1").arg(QString::fromUtf8(_encoder.readAllStandardError()).trimmed().right(300)));
        else finish({});
    });
    // A process that never started emits no finished(), so the render ends here; a crash reaches
    // the handler above as an abnormal exit.
    connect(&_encoder, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) finish(QStringLiteral("ffmpeg could not be started"));
    });
    // Raw samples carry no header, so -ar must match the voice's rate or the speech plays at the
    // wrong speed.
    _encoder.start(_options.ffmpeg, {"-hide_banner", "-loglevel", "error", "-f", "s16le", "-ar", QString::number(_rate), "-ac", "1",
                                     "-i", "pipe:0", "-codec:a", "libmp3lame", "-b:a", "48k", "-flush_packets", "1", "-f", "mp3", "pipe:1"});

    // The worker speaks piece after piece and hands each over to this thread, where it is timed
    // and fed to the encoder in order.
    QPointer<MeditationRender> self(this);
    // Shared ownership lets the worker read the flag even after this object is gone.
    auto stop = _stop;
    const QList<MeditationScript::Piece> pieces = _options.pieces;
    const QString voice = _options.voice;
    const int wpm = _options.wordsPerMinute;
    const int rate = _rate;
    QThread *worker = QThread::create([self, stop, pieces, voice, wpm, rate] {
        QString failure;
        for (const MeditationScript::Piece &piece : pieces) {
            // Checked between pieces, so a sentence already being spoken runs to its end.
            if (*stop) return;
            Spoken spoken;
            if (piece.text.isEmpty()) {
                // At 22050 Hz a 0.9 second gap is 19845 samples, or 39690 zero bytes.
                spoken.pcm = QByteArray(qsizetype(std::lround(piece.silence * rate)) * 2, '\0');
                spoken.marker = piece.marker;
            } else {
                EspeakVoice::Spoken s = EspeakVoice::speak(piece.text, voice, wpm);
                if (!s.ok) {
                    failure = QStringLiteral("espeak-ng could not speak the script");
                    break;
                }
                spoken.pcm = std::move(s.pcm);
                spoken.words = std::move(s.words);
            }
            QMetaObject::invokeMethod(self.data(), [self, spoken] { if (self) self->acceptSpoken(spoken); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(self.data(), [self, failure] { if (self) self->speechDone(failure); }, Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

MeditationRender::~MeditationRender() {
    *_stop = true;
    // Without this, killing ffmpeg would call finish() on an object being destroyed.
    _encoder.disconnect(this);
    if (_encoder.state() != QProcess::NotRunning) {
        _encoder.kill();
        _encoder.waitForFinished(2000);
    }
}

// The samples already fed give the piece's offset: after 44100 samples at 22050 Hz, a word 350 ms
// into the piece starts at 2.35 seconds.
void MeditationRender::acceptSpoken(const Spoken &spoken) {
    if (_finished) return;
    const double offset = double(_samples) / _rate;
    const double length = double(spoken.pcm.size() / 2) / _rate;
    if (!spoken.marker.isEmpty()) {
        _words.push_back({{"word", spoken.marker.toStdString()}, {"start", rounded(offset)}, {"end", rounded(offset + length)}});
    } else {
        for (qsizetype i = 0; i < spoken.words.size(); ++i) {
            const double start = offset + spoken.words[i].startMs / 1000.0;
            // A word lasts until the next one starts, and the last until the piece ends.
            const double end = i + 1 < spoken.words.size() ? offset + spoken.words[i + 1].startMs / 1000.0 : offset + length;
            _words.push_back({{"word", spoken.words[i].text.toStdString()}, {"start", rounded(start)}, {"end", rounded(std::max(start, end))}});
        }
    }
    _samples += spoken.pcm.size() / 2;
    _encoder.write(spoken.pcm);
}

void MeditationRender::speechDone(QString failure) {
    _speechFailure = std::move(failure);
    // The encoder flushes its last frames and exits once its input ends.
    _encoder.closeWriteChannel();
}

void MeditationRender::finish(QString failure) {
    // Several paths lead here; the first one decides the result.
    if (_finished) return;
    _finished = true;
    *_stop = true;
    Result result;
    result.ok = failure.isEmpty();
    result.failure = std::move(failure);
    result.mp3 = _mp3;
    result.wordTimestamps = _words;
    result.durationSeconds = _rate > 0 ? rounded(double(_samples) / _rate) : 0;
    // A cut-off body tells the listener that the audio is incomplete.
    if (_stream) result.ok ? _stream->close() : _stream->abandon();
    emit finished(result);
    deleteLater();
}

} // namespace qh::server
