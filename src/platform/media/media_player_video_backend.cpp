/*
 * Drives one media player for one URL and folds its many signals into the three of VideoBackend.
 * Construction wires the signals and initialize() sets the source, so a caller can connect to
 * initialized and failed in between. The first decisive status or error settles the outcome, and
 * later ones no longer emit either signal. Changes of size, position, duration and state end in
 * valueChanged, after which listeners read the getters.
 */
#include "platform/media/media_player_video_backend.h"

#include "platform/media/media_engine.h"
#include "platform/media/media_relay.h"

namespace qh {

MediaPlayerVideoBackend::MediaPlayerVideoBackend(const QUrl &url, QObject *parent)
    : VideoBackend(parent), _url(url), _player(media::Player::create(this)) {
    // Without a sound device (a server, CI) the video plays silent rather than not at all.
    _player->setAudible(media::hasAudioOutputs());
    connect(_player, &media::Player::mediaStatusChanged, this, [this](media::Player::MediaStatus status) {
        // GStreamer may stop a few milliseconds short of the duration: the end is the end.
        if (status == media::Player::EndOfMedia) {
            // Set before the signal, so a listener that calls positionMs() from valueChanged
            // already gets the duration. The end is handled above the settled check because it
            // normally comes long after loading has settled.
            _atEnd = true;
            emit valueChanged();
        }
        if (_settled) return;
        if (status == media::Player::LoadedMedia || status == media::Player::BufferedMedia) {
            // Marked before emitting, so a status that arrives while a listener runs cannot
            // announce a second outcome.
            _settled = true;
            emit initialized();
        } else if (status == media::Player::InvalidMedia) {
            _settled = true;
            emit failed(_player->errorString().isEmpty() ? QStringLiteral("Invalid media") : _player->errorString());
        }
    });
    connect(_player, &media::Player::errorOccurred, this, [this](media::Player::Error, const QString &message) {
        if (_settled) return;
        _settled = true;
        emit failed(message);
    });
    connect(_player, &media::Player::positionChanged, this, &VideoBackend::valueChanged);
    connect(_player, &media::Player::durationChanged, this, &VideoBackend::valueChanged);
    connect(_player, &media::Player::playbackStateChanged, this, &VideoBackend::valueChanged);
    connect(_player, &media::Player::videoSizeChanged, this, [this](QSize size) {
        _videoSize = size;
        emit valueChanged();
    });
}

MediaPlayerVideoBackend::~MediaPlayerVideoBackend() { _player->stop(); }

void MediaPlayerVideoBackend::initialize() { _player->setSource(platform::MediaRelay::shared().playable(_url)); }
void MediaPlayerVideoBackend::play() {
    _atEnd = false;
    _player->play();
}
void MediaPlayerVideoBackend::pause() { _player->pause(); }
void MediaPlayerVideoBackend::seekTo(qint64 positionMs) {
    _atEnd = false;
    _player->setPosition(positionMs);
}
void MediaPlayerVideoBackend::setVolume(double volume) { _player->setVolume(volume); }
void MediaPlayerVideoBackend::setLooping(bool looping) { _player->setLoops(looping ? media::Player::Infinite : 1); }
void MediaPlayerVideoBackend::setVideoSink(QVideoSink *sink) { _player->setVideoSink(sink); }

bool MediaPlayerVideoBackend::isPlaying() const { return _player->playbackState() == media::Player::PlayingState; }
// If the player stops at 9960 of 10000 ms, this gives 10000 once _atEnd is set; play() and
// seekTo() clear the flag, and the player's own position counts again.
qint64 MediaPlayerVideoBackend::positionMs() const { return _atEnd ? _player->duration() : _player->position(); }
qint64 MediaPlayerVideoBackend::durationMs() const { return _player->duration(); }

double MediaPlayerVideoBackend::aspectRatio() const {
    // The announced size wins, then the player's resolution, then a square. The cast keeps the
    // fraction: 1920x1080 gives about 1.78, where whole numbers would give 1. A zero side falls
    // through, so nothing is divided by zero.
    if (_videoSize.width() > 0 && _videoSize.height() > 0) return double(_videoSize.width()) / _videoSize.height();
    const QSize resolution = _player->resolution();
    if (resolution.width() > 0 && resolution.height() > 0) return double(resolution.width()) / resolution.height();
    return 1;
}

} // namespace qh
