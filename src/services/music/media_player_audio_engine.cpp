/*
 * Plays one audio source at a time through a player made on first need, and passes the player's
 * signals on as engine signals. setSource is a coroutine that gets a playable address, hands it to
 * the player and waits for the load to settle; play, pause and stop may be called meanwhile. A
 * generation number tells a waiting setSource call that a later one has replaced it.
 */
#include "services/music/media_player_audio_engine.h"

#include <QPointer>
#include <utility>
#include "platform/media/media_engine.h"
#include "platform/media/media_relay.h"
#include "platform/async/signalled.h"

namespace qh {

namespace {
// A GStreamer load that never settles would leave the player loading forever.
constexpr std::chrono::seconds kAudioLoadLimit{20};

AudioEngine::State engineStateOf(media::Player::MediaStatus status) {
    switch (status) {
    case media::Player::LoadingMedia: return AudioEngine::State::Loading;
    case media::Player::BufferingMedia:
    case media::Player::StalledMedia: return AudioEngine::State::Buffering;
    case media::Player::LoadedMedia:
    case media::Player::BufferedMedia: return AudioEngine::State::Ready;
    case media::Player::EndOfMedia: return AudioEngine::State::Completed;
    // Covers InvalidMedia too, which setSource reports as a LoadError rather than a state.
    default: return AudioEngine::State::Idle;
    }
}
} // namespace

MediaPlayerAudioEngine::MediaPlayerAudioEngine(QObject *parent) : AudioEngine(parent) {}

media::Player *MediaPlayerAudioEngine::player() {
    if (_player) return _player;
    _player = media::Player::create(this);
    // A level set before the player existed was only stored, so it is applied here.
    _player->setVolume(_volume);
    _player->setAudible(true);
    connect(_player, &media::Player::mediaStatusChanged, this,
            [this](media::Player::MediaStatus status) { setState(engineStateOf(status)); });
    connect(_player, &media::Player::playbackStateChanged, this,
            [this](media::Player::PlaybackState s) { emit playingChanged(s == media::Player::PlayingState); });
    connect(_player, &media::Player::positionChanged, this,
            [this](qint64 ms) { emit positionChanged(std::chrono::milliseconds(ms)); });
    connect(_player, &media::Player::durationChanged, this, [this](qint64 ms) {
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
    // Turns null if the engine is destroyed during a wait, so it must be tested after each
    // co_await before any member is read.
    QPointer self(this);
    player()->stop();
    _sourcePending = true;
    _playWhenSet = false;
    auto relaying = platform::MediaRelay::shared().playableWhole(url, std::chrono::milliseconds(kAudioLoadLimit));
    const QUrl playable = co_await std::move(relaying);
    if (!self) throw LoadError("the player went away");
    // A replaced call leaves _sourcePending and _playWhenSet alone, as they now belong to the
    // newer call.
    if (generation != _sourceGeneration) throw LoadError("replaced by a newer source");
    _sourcePending = false;
    _player->setSource(playable);
    // A play asked for while the address was awaited is carried out now, once.
    if (std::exchange(_playWhenSet, false)) _player->play();
    setState(engineStateOf(_player->mediaStatus()));
    QString failure;
    for (;;) {
        const media::Player::MediaStatus status = _player->mediaStatus();
        if (status == media::Player::LoadedMedia || status == media::Player::BufferedMedia) break;
        if (status == media::Player::InvalidMedia || _player->error() != media::Player::NoError) {
            failure = _player->errorString().isEmpty() ? QStringLiteral("Invalid media") : _player->errorString();
            break;
        }
        // The limit covers one wait, not the whole load: each status change that does not settle
        // it starts a new 20 s.
        auto changed = platform::signalled(_player, &media::Player::mediaStatusChanged, std::chrono::milliseconds(kAudioLoadLimit));
        const bool next = co_await changed;
        if (!self) throw LoadError("the player went away");
        if (!next) {
            failure = QStringLiteral("Loading timed out");
            break;
        }
    }
    // Tested before the failure, since the status and error may by now belong to the newer source.
    if (generation != _sourceGeneration) throw LoadError("replaced by a newer source");
    if (!failure.isEmpty()) throw LoadError(failure.toStdString());
    const qint64 ms = _player->duration();
    co_return ms > 0 ? std::optional<Micros>(std::chrono::milliseconds(ms)) : std::nullopt;
}

void MediaPlayerAudioEngine::play() {
    if (_sourcePending) _playWhenSet = true;
    player()->play();
}
void MediaPlayerAudioEngine::pause() {
    // Withdraws a play still waiting for the source, so the load does not start sound after a
    // pause.
    _playWhenSet = false;
    if (_player) _player->pause();
}
void MediaPlayerAudioEngine::stop() {
    _playWhenSet = false;
    if (_player) _player->stop();
}
void MediaPlayerAudioEngine::seek(Micros position) {
    // Drops fractions of a millisecond: 1234567 microseconds seek to 1234.
    player()->setPosition(std::chrono::duration_cast<std::chrono::milliseconds>(position).count());
}
void MediaPlayerAudioEngine::setVolume(double level) {
    _volume = level;
    if (_player) _player->setVolume(level);
}
// Asking does not create the player; without one the answer is false.
bool MediaPlayerAudioEngine::playing() const { return _player && _player->playbackState() == media::Player::PlayingState; }

} // namespace qh
