/*
 * Plays a music video through a QMediaPlayer that the controller owns. Loading is awaited by
 * watching the media status, and the other calls pass straight to the player, converting time
 * units where needed. The audio output exists only while the volume is above zero.
 */
#include "desktop/player/media_player_video_controller.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoSink>
#include <stdexcept>
#include "platform/async/signalled.h"

namespace qh {

MediaPlayerVideoController::MediaPlayerVideoController(QUrl url)
    : _url(std::move(url)), _player(new QMediaPlayer) {}

MediaPlayerVideoController::~MediaPlayerVideoController() {
    _player->stop();
    delete _player;  // also its audio output (its child)
}

QCoro::Task<> MediaPlayerVideoController::initialize() {
    // The controller can be destroyed during a wait, taking the player with it. The guarded local
    // pointer shows this, and nothing after the first wait touches the members.
    QPointer<QMediaPlayer> player(_player);
    player->setSource(_url);
    for (;;) {
        // The status is read before waiting, because the source may already have settled and no
        // further signal would come.
        const QMediaPlayer::MediaStatus status = player->mediaStatus();
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) co_return;
        if (status == QMediaPlayer::InvalidMedia || player->error() != QMediaPlayer::NoError) {
            const QString reason = player->errorString().isEmpty() ? QStringLiteral("Invalid media")
                                                                   : player->errorString();
            throw std::runtime_error(reason.toStdString());
        }
        // Each round gets its own limit, so a load that keeps changing status may take longer than
        // LoadLimit in total.
        auto changed = platform::signalled(player.get(), &QMediaPlayer::mediaStatusChanged,
                                           std::chrono::milliseconds(LoadLimit));
        const bool next = co_await changed;
        // This check comes before the loop reads the player again.
        if (!player) throw std::runtime_error("the video player went away");
        if (!next) throw std::runtime_error("Loading timed out");
    }
}

MusicVideoController::Micros MediaPlayerVideoController::position() const {
    return std::chrono::milliseconds(_player->position());
}

void MediaPlayerVideoController::seekTo(Micros position) {
    // Fractions of a millisecond are dropped: 1,234,567 microseconds seeks to 1234.
    _player->setPosition(std::chrono::duration_cast<std::chrono::milliseconds>(position).count());
}

void MediaPlayerVideoController::play() { _player->play(); }
void MediaPlayerVideoController::pause() { _player->pause(); }

void MediaPlayerVideoController::setVolume(double level) {
    // No output at all rather than one at zero: the sound is the audio player's, and a silent
    // output would still hold the sound device.
    if (level <= 0) {
        // Detached before deletion, so the player does not keep using the output. Repeated zero
        // levels are harmless, as deleting null does nothing.
        _player->setAudioOutput(nullptr);
        delete _output;
        _output = nullptr;
        return;
    }
    if (!_output) {
        _output = new QAudioOutput(_player);
        _player->setAudioOutput(_output);
    }
    _output->setVolume(float(level));
}

void MediaPlayerVideoController::setLooping(bool on) {
    _player->setLoops(on ? QMediaPlayer::Infinite : 1);
}

void MediaPlayerVideoController::setVideoSink(QObject *sink) {
    // Null or an object of another type casts to null, which detaches the current sink.
    _player->setVideoSink(qobject_cast<QVideoSink *>(sink));
}

} // namespace qh
