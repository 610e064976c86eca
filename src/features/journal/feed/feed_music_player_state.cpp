/*
 * Mirrors the app-wide player for one post's song and sends commands back to it.
 * componentComplete() connects to the player's signals, and syncFromService() then copies its
 * state while the loaded track matches this post. Taps set the flags ahead of the player so the
 * view reacts at once, and a later player signal replaces them with the real state. Starting a
 * song through playAndTrack() also arms a timer that can count one listen.
 */
#include "features/journal/feed/feed_music_player_state.h"

#include <QPointer>
#include <cmath>
#include "features/music/music_library_controller.h"
#include "platform/async/fire_and_forget.h"
#include "services/music/background_music_service.h"
#include "services/music/music_engagement_service.h"

namespace qh {

FeedMusicPlayerState::FeedMusicPlayerState(QObject *parent) : QObject(parent) {}

FeedMusicPlayerState::~FeedMusicPlayerState() {
    *_alive = false;
    _viewTimer.cancel();
    // Cut here because QObject's own destructor would drop the connections only after this class's
    // members are gone.
    for (const auto &c : _watches) disconnect(c);
}

void FeedMusicPlayerState::componentComplete() {
    // A second call would connect the signals twice.
    if (_started) return;
    _started = true;
    if (!_player) _player = &BackgroundMusicService::instance();
    for (auto signal : {&BackgroundMusicService::currentTrackChanged, &BackgroundMusicService::isPlayingChanged,
                        &BackgroundMusicService::durationChanged})
        _watches << connect(_player, signal, this, &FeedMusicPlayerState::syncFromService);
    _watches << connect(_player, &BackgroundMusicService::positionChanged, this, [this] {
        if (!_current) return;
        _positionMs = _player->positionMs();
        emit changed();
    });
    syncFromService();
}

double FeedMusicPlayerState::progress() const {
    if (_durationMs < 1) return 0;
    return std::clamp(double(_positionMs) / double(_durationMs), 0.0, 1.0);
}

QString FeedMusicPlayerState::formatDuration(qint64 ms) {
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    // 187000 ms gives 187 s, shown as 3:07; minutes are not split into hours, and negative input
    // shows as 0:00.
    return QString::number(seconds / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

MusicTrack FeedMusicPlayerState::track() const {
    MusicTrack t;
    t.name = _title.isEmpty() ? QStringLiteral("Untitled") : _title;
    t.url = _audioUrl;
    t.path = _audioUrl;
    if (!_coverUrl.isEmpty()) t.artworkUrl = _coverUrl;
    if (!_title.isEmpty()) t.title = _title;
    t.rawArtist = _artist;
    t.rawAvatarName = _artist;
    if (!_avatarId.isEmpty()) t.avatarId = _avatarId;
    if (_inputDurationMs > 0) t.durationMs = qint64(_inputDurationMs);
    if (!_sourceMusicId.isEmpty()) {
        t.musicId = _sourceMusicId;
        t.globalMusicId = _sourceMusicId;
    }
    return t;
}

bool FeedMusicPlayerState::matchesThisTrack(const MusicTrack &t) const {
    // Either the address or the source id is enough. Empty values are ruled out before comparing,
    // so a post without an id cannot match a track merely because both lack one.
    if (!_audioUrl.isEmpty() && t.url == _audioUrl) return true;
    if (_sourceMusicId.isEmpty()) return false;
    return t.musicId == _sourceMusicId || t.globalMusicId == _sourceMusicId;
}

bool FeedMusicPlayerState::globalIsThisTrack() const {
    return _player && _player->currentTrack() && matchesThisTrack(*_player->currentTrack());
}

void FeedMusicPlayerState::syncFromService() {
    if (!_player) return;
    _current = globalIsThisTrack();
    if (_current) {
        _playing = _player->isPlaying();
        _positionMs = _player->positionMs();
        // A length of 0 is not taken over, so the duration supplied by the post stays until the
        // player knows its own.
        if (const qint64 d = _player->durationMs(); d > 0) _durationMs = d;
    } else {
        _playing = false;
        _positionMs = 0;
    }
    emit changed();
}

void FeedMusicPlayerState::togglePlayPause() {
    const platform::Timestamp now = platform::Clock::current().now();
    // Measured from the last accepted tap: with the 300 ms guard, taps at 0, 200 and 350 ms act at
    // 0 and 350.
    if (_lastToggle && now.micros() - _lastToggle->micros() < std::chrono::microseconds(TapGuard).count()) return;
    _lastToggle = now;
    if (!_player) return;
    if (_current) {
        const bool wasPlaying = _playing;
        _playing = !_playing;
        emit changed();
        // Through the player's own command, so its playing flag follows at once.
        platform::fireAndForget(_player->setPlaying(!wasPlaying), QStringLiteral("[FeedMusicPlayer] toggle"));
        return;
    }
    // Set before the song has loaded, so unless a player signal resets it, the next accepted tap
    // takes the pause branch instead of starting the song again.
    _current = true;
    _playing = true;
    emit changed();
    platform::fireAndForget(playAndTrack(), QStringLiteral("[FeedMusicPlayer] play"));
}

QCoro::Task<> FeedMusicPlayerState::playAndTrack() {
    QPointer self(this);
    auto playing = playTrack();
    co_await std::move(playing);
    // The card may be destroyed while the song starts, and startViewTracking() works on its
    // members.
    if (!self) co_return;
    startViewTracking();
}

QCoro::Task<> FeedMusicPlayerState::playTrack() {
    if (_audioUrl.isEmpty()) co_return;
    MusicTrack song = track();
    if (_inputDurationMs > 0) {
        _durationMs = qint64(_inputDurationMs);
        emit changed();
    }
    if (_start) {
        auto starting = _start(std::move(song));
        co_await std::move(starting);
        co_return;
    }
    auto starting = MusicLibraryController::getOrCreate().play(std::move(song), false);
    co_await std::move(starting);
}

void FeedMusicPlayerState::seek(double value) {
    // Without a duration the share has no position to map to; with 200000 ms, a value of 0.25
    // seeks to 50000 ms.
    if (!_current || _durationMs == 0 || !_player) return;
    const qint64 ms = qRound64(std::clamp(value, 0.0, 1.0) * double(_durationMs));
    _player->seek(std::chrono::milliseconds(ms));
}

void FeedMusicPlayerState::openInFullPlayer() {
    // Goes to playTrack() directly, so this route arms no listen timer.
    if (!_current) platform::fireAndForget(playTrack(), QStringLiteral("[FeedMusicPlayer] open"));
    if (_openFull) {
        _openFull();
        return;
    }
    MusicLibraryController &library = MusicLibraryController::getOrCreate();
    library.setPlayerShown(true);
    library.expandPlayer();
}

void FeedMusicPlayerState::visibilityChanged(double fraction) {
    if (!_started || !_onTopPage) return;
    const bool visible = fraction >= VisibleShare;
    if (visible) {
        _visible = true;
        return;
    }
    // Only the drop from visible to hidden acts: 0.7 then 0.6 crosses the 0.65 limit and pauses,
    // while a following 0.3 does nothing.
    if (!_visible) return;
    _visible = false;
    // Scrolled away while playing: the song stops; coming back does not resume it.
    if (_player && globalIsThisTrack() && _player->isPlaying())
        platform::fireAndForget(_player->setPlaying(false), QStringLiteral("[FeedMusicPlayer] auto-pause"));
}

void FeedMusicPlayerState::startViewTracking() {
    // Starting the song again restarts the wait, so two timers never run for one card.
    _viewTimer.cancel();
    if (_counted || _sourceMusicId.isEmpty()) return;
    std::shared_ptr<bool> alive = _alive;
    _viewTimer = platform::Clock::current().singleShot(ListenDelay, [this, alive] {
        // The shared flag outlives the object and must be read first; the members may be gone when
        // it is false.
        if (!*alive || _counted) return;
        if (!_player || !globalIsThisTrack() || !_player->isPlaying()) return;
        // Set before the request goes out, so this object sends at most one, whether or not it
        // succeeds.
        _counted = true;
        const QString id = _sourceMusicId;
        if (_countListen) {
            _countListen(id);
            return;
        }
        auto counting = [](QString musicId) -> QCoro::Task<> {
            MusicEngagementService service;
            co_await service.trackView(std::move(musicId));
        };
        platform::fireAndForget(counting(id), QStringLiteral("[FeedMusicPlayer] listen"));
    });
}

} // namespace qh
