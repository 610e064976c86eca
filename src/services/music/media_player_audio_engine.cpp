#include "services/music/media_player_audio_engine.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include "platform/async/signalled.h"

namespace qh {

namespace {
// A GStreamer load that never settles would leave the player loading forever.
constexpr std::chrono::seconds kAudioLoadLimit{20};

AudioEngine::State engineStateOf(QMediaPlayer::MediaStatus status) {
    switch (status) {
    case QMediaPlayer::LoadingMedia: return AudioEngine::State::Loading;
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::StalledMedia: return AudioEngine::State::Buffering;
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia: return AudioEngine::State::Ready;
    case QMediaPlayer::EndOfMedia: return AudioEngine::State::Completed;
    default: return AudioEngine::State::Idle;
    }
}
} // namespace

MediaPlayerAudioEngine::MediaPlayerAudioEngine(QObject *parent) : AudioEngine(parent) {}

QMediaPlayer *MediaPlayerAudioEngine::player() {
    if (_player) return _player;
    _player = new QMediaPlayer(this);
    _output = new QAudioOutput(this);
    _output->setVolume(float(_volume));
    _player->setAudioOutput(_output);
    connect(_player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) { setState(engineStateOf(status)); });
    connect(_player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState s) { emit playingChanged(s == QMediaPlayer::PlayingState); });
    connect(_player, &QMediaPlayer::positionChanged, this,
            [this](qint64 ms) { emit positionChanged(std::chrono::milliseconds(ms)); });
    connect(_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        emit durationChanged(ms > 0 ? std::optional<Micros>(std::chrono::milliseconds(ms)) : std::nullopt);
    });
    return _player;
}

MediaPlayerAudioEngine::~MediaPlayerAudioEngine() {
    if (_player) _player->stop();
}

void MediaPlayerAudioEngine::setState(State state) {
    if (_state == state) return;
    _state = state;
    emit stateChanged(state);
}

QCoro::Task<std::optional<AudioEngine::Micros>> MediaPlayerAudioEngine::setSource(QUrl url) {
    const int generation = ++_sourceGeneration;
    QPointer self(this);
    player()->stop();
    _player->setSource(url);
    setState(engineStateOf(_player->mediaStatus()));
    QString failure;
    for (;;) {
        const QMediaPlayer::MediaStatus status = _player->mediaStatus();
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) break;
        if (status == QMediaPlayer::InvalidMedia || _player->error() != QMediaPlayer::NoError) {
            failure = _player->errorString().isEmpty() ? QStringLiteral("Invalid media") : _player->errorString();
            break;
        }
        auto changed = platform::signalled(_player, &QMediaPlayer::mediaStatusChanged, std::chrono::milliseconds(kAudioLoadLimit));
        const bool next = co_await changed;
        if (!self) throw LoadError("the player went away");
        if (!next) {
            failure = QStringLiteral("Loading timed out");
            break;
        }
    }
    if (generation != _sourceGeneration) throw LoadError("replaced by a newer source");
    if (!failure.isEmpty()) throw LoadError(failure.toStdString());
    const qint64 ms = _player->duration();
    co_return ms > 0 ? std::optional<Micros>(std::chrono::milliseconds(ms)) : std::nullopt;
}

void MediaPlayerAudioEngine::play() { player()->play(); }
void MediaPlayerAudioEngine::pause() {
    if (_player) _player->pause();
}
void MediaPlayerAudioEngine::stop() {
    if (_player) _player->stop();
}
void MediaPlayerAudioEngine::seek(Micros position) {
    player()->setPosition(std::chrono::duration_cast<std::chrono::milliseconds>(position).count());
}
void MediaPlayerAudioEngine::setVolume(double level) {
    _volume = level;
    if (_output) _output->setVolume(float(level));
}
bool MediaPlayerAudioEngine::playing() const { return _player && _player->playbackState() == QMediaPlayer::PlayingState; }

} // namespace qh
