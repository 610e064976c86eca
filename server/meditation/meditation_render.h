#pragma once
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <functional>
#include <memory>
#include "platform/json.h"
#include "server/meditation/meditation_script.h"

namespace qh::server {

class EventStream;

// Speaks a meditation's pieces on a worker thread and encodes the sound to MP3 with ffmpeg as
// it comes, so the first bytes go out while the rest is still being spoken. The MP3 goes to the
// stream (when there is one) and into memory; the word timestamps grow as each piece is
// spoken. Lives on the app's thread and deletes itself once finished.
class MeditationRender : public QObject {
    Q_OBJECT
public:
    struct Options {
        QList<MeditationScript::Piece> pieces;
        QString voice;  // an espeak-ng voice name
        int wordsPerMinute = 130;
        QString ffmpeg = QStringLiteral("ffmpeg");
    };
    struct Result {
        bool ok = false;
        QString failure;
        QByteArray mp3;
        Json wordTimestamps = Json::array();
        double durationSeconds = 0;
    };

    // Starts at once; finished() reports the end. The stream may be null.
    MeditationRender(Options options, std::shared_ptr<EventStream> stream, QObject *parent = nullptr);
    ~MeditationRender() override;

    // The words timed so far, in spoken order ({"word", "start", "end"} in seconds).
    const Json &wordTimestamps() const { return _words; }
    bool isFinished() const { return _finished; }

signals:
    void finished(const qh::server::MeditationRender::Result &result);

private:
    struct Spoken;
    void acceptSpoken(const Spoken &spoken);
    void speechDone(QString failure);
    void finish(QString failure);

    Options _options;
    std::shared_ptr<EventStream> _stream;
    QProcess _encoder;
    QByteArray _mp3;
    Json _words = Json::array();
    qint64 _samples = 0;
    int _rate = 0;
    bool _finished = false;
    QString _speechFailure;
    std::shared_ptr<std::atomic_bool> _stop = std::make_shared<std::atomic_bool>(false);
};

} // namespace qh::server
