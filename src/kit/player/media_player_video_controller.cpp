/*
 * Plays a music video on the media module's player, which each controller creates and deletes
 * itself. The source is set in initialize, which waits until the media is loaded and throws when
 * it is not. The other calls pass straight to the player, with positions converted between
 * microseconds outside and milliseconds inside.
 */
#include "kit/player/media_player_video_controller.h"

#include <QPointer>
#include <stdexcept>
#include "platform/async/signalled.h"
#include "platform/media/media_engine.h"

namespace qh {

MediaPlayerVideoController::MediaPlayerVideoController(QUrl url)
    : _url(std::move(url)), _player(media::Player::create()) {}

MediaPlayerVideoController::~MediaPlayerVideoController() {
    _player->stop();
    delete _player;
}

QCoro::Task<> MediaPlayerVideoController::initialize() {
    // The controller may be destroyed while this coroutine waits, which deletes the player. The
    // guarded pointer turns null then, and after a wait only it is read, not the members.
    QPointer<media::Player> player(_player);
    player->setSource(_url);
    for (;;) {
        const media::Player::MediaStatus status = player->mediaStatus();
        if (status == media::Player::LoadedMedia || status == media::Player::BufferedMedia) co_return;
        if (status == media::Player::InvalidMedia || player->error() != media::Player::NoError) {
            const QString reason = player->errorString().isEmpty() ? QStringLiteral("Invalid media")
                                                                   : player->errorString();
            throw std::runtime_error(reason.toStdString());
        }
        // The limit covers a single wait, so each status change starts a fresh 20 seconds.
        auto changed = platform::signalled(player.get(), &media::Player::mediaStatusChanged,
                                           std::chrono::milliseconds(LoadLimit));
        const bool next = co_await changed;
        if (!player) throw std::runtime_error("the video player went away");
        if (!next) throw std::runtime_error("Loading timed out");
    }
}

MusicVideoController::Micros MediaPlayerVideoController::position() const {
    return std::chrono::milliseconds(_player->position());
}

void MediaPlayerVideoController::seekTo(Micros position) {
    // Rounds toward zero: 1,234,567 microseconds become 1234 milliseconds.
    _player->setPosition(std::chrono::duration_cast<std::chrono::milliseconds>(position).count());
}

void MediaPlayerVideoController::play() { _player->play(); }
void MediaPlayerVideoController::pause() { _player->pause(); }

void MediaPlayerVideoController::setVolume(double level) {
    // No output at all rather than one at zero: the sound is the audio player's, and a silent
    // output would still hold the sound device.
    if (level <= 0) {
        _player->setAudible(false);
        return;
    }
    _player->setVolume(level);
    _player->setAudible(true);
}

void MediaPlayerVideoController::setLooping(bool on) {
    _player->setLoops(on ? media::Player::Infinite : 1);
}

void MediaPlayerVideoController::setVideoSink(QObject *sink) {
    _player->setVideoSink(media::videoSinkOf(sink));
}

} // namespace qh
