#include "platform/media/media_player_video_backend.h"
#include <algorithm>

#include <QAudioOutput>
#include <QMediaMetaData>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>

namespace qh {

MediaPlayerVideoBackend::MediaPlayerVideoBackend(const QUrl &url, QObject *parent)
    : VideoBackend(parent), _url(url), _player(new QMediaPlayer(this)), _audio(new QAudioOutput(this)) {
    // Without a sound device (a server, CI) the video plays silent rather than not at all.
    if (!QMediaDevices::audioOutputs().isEmpty()) _player->setAudioOutput(_audio);
    connect(_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        // GStreamer may stop a few milliseconds short of the duration: the end is the end.
        if (status == QMediaPlayer::EndOfMedia) {
            _atEnd = true;
            emit valueChanged();
        }
        if (_settled) return;
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) {
            _settled = true;
            emit initialized();
        } else if (status == QMediaPlayer::InvalidMedia) {
            _settled = true;
            emit failed(_player->errorString().isEmpty() ? QStringLiteral("Invalid media") : _player->errorString());
        }
    });
    connect(_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &message) {
        if (_settled) return;
        _settled = true;
        emit failed(message);
    });
    connect(_player, &QMediaPlayer::positionChanged, this, &VideoBackend::valueChanged);
    connect(_player, &QMediaPlayer::durationChanged, this, &VideoBackend::valueChanged);
    connect(_player, &QMediaPlayer::playbackStateChanged, this, &VideoBackend::valueChanged);
}

MediaPlayerVideoBackend::~MediaPlayerVideoBackend() { _player->stop(); }

void MediaPlayerVideoBackend::initialize() { _player->setSource(_url); }
void MediaPlayerVideoBackend::play() {
    _atEnd = false;
    _player->play();
}
void MediaPlayerVideoBackend::pause() { _player->pause(); }
void MediaPlayerVideoBackend::seekTo(qint64 positionMs) {
    _atEnd = false;
    _player->setPosition(positionMs);
}
void MediaPlayerVideoBackend::setVolume(double volume) { _audio->setVolume(float(std::clamp(volume, 0.0, 1.0))); }
void MediaPlayerVideoBackend::setLooping(bool looping) { _player->setLoops(looping ? QMediaPlayer::Infinite : 1); }

void MediaPlayerVideoBackend::setVideoSink(QVideoSink *sink) {
    if (sink == _sink) return;
    if (_sink) disconnect(_sink, nullptr, this, nullptr);
    _sink = sink;
    _player->setVideoSink(sink);
    if (sink) {
        // Queued: the sink announces a new size while it still holds its own lock, so reading
        // the size from inside that signal would wait on it forever.
        connect(
            sink, &QVideoSink::videoSizeChanged, this,
            [this] {
                _videoSize = _sink ? _sink->videoSize() : QSize();
                emit valueChanged();
            },
            Qt::QueuedConnection);
    }
}

bool MediaPlayerVideoBackend::isPlaying() const { return _player->playbackState() == QMediaPlayer::PlayingState; }
qint64 MediaPlayerVideoBackend::positionMs() const { return _atEnd ? _player->duration() : _player->position(); }
qint64 MediaPlayerVideoBackend::durationMs() const { return _player->duration(); }

double MediaPlayerVideoBackend::aspectRatio() const {
    if (_videoSize.width() > 0 && _videoSize.height() > 0) return double(_videoSize.width()) / _videoSize.height();
    const QSize resolution = _player->metaData().value(QMediaMetaData::Resolution).toSize();
    if (resolution.width() > 0 && resolution.height() > 0) return double(resolution.width()) / resolution.height();
    return 1;
}

} // namespace qh
