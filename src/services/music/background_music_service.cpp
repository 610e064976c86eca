/*
 * Plays a queue of songs through one engine while a spare engine may hold the next song loaded, so
 * that moving on can be a swap of the two. A command such as playTrack or moveTo sets the current
 * song and takes a new _loadGeneration; the loads it starts compare their number after a wait and
 * give up once a later command has raised it. _preBufferGeneration plays the same part for the
 * spare. Engine reports come back through the onEngine handlers, which update flags and position
 * and, at a song's end, lead to onTrackEnded. _playSession marks one hearing of a song, so that
 * its end is handled once.
 */
#include "services/music/background_music_service.h"
#include "services/music/audio_disk_cache.h"
#include "services/music/lyrics_extractor.h"

#include <QRandomGenerator>
#include <algorithm>

#include <QDebug>
#include <QPointer>
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/prefs/key_value_store.h"
#include "platform/async/result_slot.h"
#include "platform/time/clock.h"
#include "services/music/media_player_audio_engine.h"
#include "services/music/music_service.h"

namespace qh {

namespace {
constexpr std::chrono::milliseconds kPlayerRetryDelay{200};
constexpr qint64 kPositionJumpUs = 600'000;
constexpr qint64 kPositionEveryUs = 200'000;
constexpr int kFailuresBeforeStop = 3;
} // namespace

BackgroundMusicService &BackgroundMusicService::instance() {
    // Held by a plain pointer and not deleted here, so no static destructor tears the player down
    // at exit.
    static BackgroundMusicService *player = new BackgroundMusicService(
        std::make_unique<MediaPlayerAudioEngine>(), nullptr, nullptr,
        [] { return std::unique_ptr<AudioEngine>(std::make_unique<MediaPlayerAudioEngine>()); });
    // A static initialiser, so the two settings are switched on at the first call; later calls do
    // not override a change made since.
    static const bool cached = (player->setDiskCache(true), player->setLyricsPrefetch(true), true);
    (void)cached;
    return *player;
}

BackgroundMusicService::BackgroundMusicService(std::unique_ptr<AudioEngine> engine, QObject *parent,
                                               platform::prefs::KeyValueStore *store, EngineMaker makeSpare)
    : QObject(parent), _engine(std::move(engine)), _makeSpare(std::move(makeSpare)), _store(store) {
    // Whoever changes the queue, the next save writes it.
    connect(this, &BackgroundMusicService::playlistChanged, this, [this] {
        _queueDirty = true;
        ++_queueVersion;
    });
    bindEngine();
}

QUrl BackgroundMusicService::sourceOf(const QString &playable, const QString &key, int attempt) const {
    // The second attempt of a load goes round the disk cache, so a cache file that will not play
    // cannot fail both attempts.
    if (!_diskCache || attempt > 0) return QUrl(playable);
    return AudioDiskCache::sourceFor(playable, key);
}

void BackgroundMusicService::bindEngine() {
    // The spare's reports (its pause, its loading) are not the song being heard.
    if (_spare) disconnect(_spare.get(), nullptr, this, nullptr);
    // Runs at construction and after each swap. The engine bound after a swap was the spare until
    // then and had no connections to this object, so no report arrives twice.
    connect(_engine.get(), &AudioEngine::playingChanged, this, &BackgroundMusicService::onEnginePlaying);
    connect(_engine.get(), &AudioEngine::positionChanged, this, &BackgroundMusicService::onEnginePosition);
    connect(_engine.get(), &AudioEngine::stateChanged, this, &BackgroundMusicService::onEngineState);
    connect(_engine.get(), &AudioEngine::durationChanged, this, [this](std::optional<Micros> d) {
        _duration = d;
        emit durationChanged();
    });
}

BackgroundMusicService::~BackgroundMusicService() {
    _artistFollower.cancel();
    _saveTimer.cancel();
}

void BackgroundMusicService::setIsPlaying(bool playing) {
    if (_isPlaying == playing) return;
    _isPlaying = playing;
    emit isPlayingChanged();
}

void BackgroundMusicService::setIsLoading(bool loading) {
    if (_isLoading == loading) return;
    _isLoading = loading;
    emit isLoadingChanged();
}

void BackgroundMusicService::setCurrent(std::optional<MusicTrack> track) {
    _currentTrack = std::move(track);
    emit currentTrackChanged();
}

void BackgroundMusicService::setPlaylist(const QList<MusicTrack> &tracks) {
    // The preloaded song was picked from the old queue, so it is dropped first. _currentIndex
    // stays as it was, even past the new end: playTrack sets it again by path, and
    // preResolvePlaylistUrls wraps its start round the queue.
    invalidatePreBuffer();
    _playlist = tracks;
    emit playlistChanged();
    scheduleSaveState();
    preResolvePlaylistUrls(std::max(0, _currentIndex));
}

void BackgroundMusicService::appendToPlaylist(const MusicTrack &track) {
    _playlist.append(track);
    emit playlistChanged();
}

void BackgroundMusicService::refreshCurrentTrack(const MusicTrack &track) { setCurrent(track); }

// Takes the first of three routes that fits: swap to the spare, start a URL already known, or
// pause the old song and go through loadTrack. The playing flag and the current track are set
// before any of them, so the screens show the choice without waiting for sound.
QCoro::Task<> BackgroundMusicService::playTrack(MusicTrack track) {
    _consecutiveFailures = 0;
    _userInitiated = true;
    _playbackConfirmed = false;
    setIsPlaying(true);
    const int op = ++_loadGeneration;
    ++_playSession;
    // The previous song's length is not this one's: unknown until the new source reports it.
    if (!_currentTrack || _currentTrack->path != track.path) {
        _duration.reset();
        emit durationChanged();
    }
    setCurrent(track);
    setIsLoading(true);

    // The first entry with the same path wins, so a later duplicate is not the one the index
    // points at. A song outside the queue is added at its end: in a queue of 3 it gets index 3.
    int index = -1;
    for (int i = 0; i < _playlist.size(); ++i)
        if (_playlist[i].path == track.path) {
            index = i;
            break;
        }
    if (index < 0) {
        appendToPlaylist(track);
        index = int(_playlist.size() - 1);
    }
    // Must be set before the swap below, which goes on to preload the entry after _currentIndex.
    _currentIndex = index;
    if (canUsePreBuffered(track)) {
        swapToPreBuffered(true);
        co_return;
    }

    // A song whose playable URL is already known starts without a load step.
    const QString known = MusicService::getCachedPlayableUrl(track.url).value_or(_resolvedUrls.value(track.url));
    if (!known.isEmpty()) {
        _resolvedUrls.insert(track.url, known);
        // The current track carries the playable URL while the queue entry keeps its stored one.
        // prefetchLyricsAfterDelay relies on this: it compares its URL with the current track's to
        // see whether the song is still on.
        MusicTrack playing = track;
        playing.url = known;
        setCurrent(playing);
        setIsLoading(false);
        platform::fireAndForget(startKnownSource(std::move(track), known, op), QStringLiteral("[player]"));
        co_return;
    }

    // Silence what was playing: the new track starts from its beginning.
    if (_engine->playing()) {
        _playbackConfirmed = false;
        _engine->pause();
    }
    co_await loadTrack(track, true, op);
}

QCoro::Task<> BackgroundMusicService::startKnownSource(MusicTrack track, QString playable, int op) {
    // The player can be destroyed while this coroutine waits, so self is tested after a wait
    // before any member is read.
    QPointer self(this);
    try {
        // The order matters: the load is started, play is asked for while it runs, and the result
        // is awaited last. Sound then need not wait for this coroutine to resume.
        auto loading = _engine->setSource(sourceOf(playable, track.url, 0));
        _engine->play();
        const std::optional<Micros> length = co_await std::move(loading);
        if (!self || op != _loadGeneration) co_return;
        if (length) {
            _duration = length;
            emit durationChanged();
        }
        _consecutiveFailures = 0;
        _userInitiated = false;
        prefetchLyrics(playable);
        preBufferNextTrack();
        co_return;
    } catch (const std::exception &e) {
        if (!self) co_return;
        qDebug().noquote() << "[player] known source failed:" << e.what();
    }
    // A later command owns the engine by now, so this failure must not start another load over it.
    // If none came, the fallback runs under the same number and counts as the same command.
    if (op != _loadGeneration) co_return;
    // The remembered URL no longer plays: forget it and load the song the ordinary way.
    _resolvedUrls.remove(track.url);
    co_await loadTrack(track, true, op);
}

// Makes up to two attempts, 200 ms apart, the second straight from the URL. Each wait is followed
// by a check of op, so an overtaken load leaves the current track and the loading flag to the
// newer command. With playWhenLoaded false the source is loaded but not started, which is how a
// paused player changes songs.
QCoro::Task<> BackgroundMusicService::loadTrack(MusicTrack track, bool playWhenLoaded, int op) {
    QPointer self(this);
    QString failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            co_await platform::sleep(kPlayerRetryDelay);
            if (!self) co_return;
        }
        if (op != _loadGeneration) co_return;
        // A known URL starts at once; another one is resolved first (storage paths, gs://,
        // download URLs without their token).
        QString playable = _resolvedUrls.value(track.url, MusicService::getCachedPlayableUrl(track.url).value_or(QString()));
        if (playable.isEmpty()) {
            auto resolving = MusicService::ensurePlayableUrl(track.url);
            playable = co_await std::move(resolving);
            if (!self || op != _loadGeneration) co_return;
        }
        _resolvedUrls.insert(track.url, playable);
        try {
            auto loading = _engine->setSource(sourceOf(playable, track.url, attempt));
            if (playWhenLoaded) _engine->play();
            const std::optional<Micros> length = co_await std::move(loading);
            if (!self || op != _loadGeneration) co_return;
            if (length) {
                _duration = length;
                emit durationChanged();
            }
            MusicTrack loaded = track;
            loaded.url = playable;
            setCurrent(loaded);
            _consecutiveFailures = 0;
            _userInitiated = false;
            prefetchLyrics(playable);
            setIsLoading(false);
            preBufferNextTrack();
            co_return;
        } catch (const std::exception &e) {
            if (!self) co_return;
            failure = QString::fromUtf8(e.what());
        }
    }
    if (op != _loadGeneration) co_return;
    qDebug().noquote() << "[player] load failed:" << failure;
    // A song the queue reached by itself is skipped, up to three in a row; one the person
    // chose stays, so they see what failed.
    if (++_consecutiveFailures < kFailuresBeforeStop && _playlist.size() > 1 && !_userInitiated) {
        // With a limit of 3, the first failure makes the count 1 and the second 2, and each moves
        // on; the third makes 3 and falls through to the stop below, which sets it back to 0. A
        // song that loads in between also resets it. The move is detached, so this load ends here
        // and does not wait for the next one.
        platform::fireAndForget(playNext(true), QStringLiteral("[player]"));
        co_return;
    }
    if (_consecutiveFailures >= kFailuresBeforeStop) _consecutiveFailures = 0;
    _userInitiated = false;
    // The track stays current and nothing plays; the flag keeps what the command gave it.
    setIsLoading(false);
}

// Goes by the _isPlaying flag and not by the engine, because commands set the flag at once while
// the engine may still be loading. Without a current track the queue starts at _currentIndex,
// clamped into range. An Idle engine gets the track loaded anew, where a bare play() serves for
// the other states.
QCoro::Task<> BackgroundMusicService::togglePlayPause() {
    _consecutiveFailures = 0;
    if (_isPlaying) {
        setIsPlaying(false);
        pause();
        co_return;
    }
    if (!_currentTrack) {
        if (_playlist.isEmpty()) co_return;
        setIsPlaying(true);
        co_await playTrack(_playlist[std::clamp(_currentIndex, 0, int(_playlist.size() - 1))]);
        co_return;
    }
    setIsPlaying(true);
    if (_engine->state() == AudioEngine::State::Idle) {
        co_await playTrack(*_currentTrack);
        co_return;
    }
    play();
}

int BackgroundMusicService::withSound(int index, int step) const {
    // A take with no file (it failed, or a queue kept from before it did) would load for ever.
    const int n = int(_playlist.size());
    // Looks at each entry at most once, starting with index itself, and gives -1 when none has a
    // URL or the queue is empty. The double modulo keeps a backward step in range: with n = 4,
    // index 0 and step -1, (-1 % 4 + 4) % 4 is 3.
    for (int tries = 0; tries < n; ++tries, index = ((index + step) % n + n) % n)
        if (!_playlist[index].url.isEmpty()) return index;
    return -1;
}

int BackgroundMusicService::shuffledIndex() const {
    const int n = int(_playlist.size());
    if (n < 2) return 0;
    // Any index but the current one, each as likely.
    const int pick = int(QRandomGenerator::global()->bounded(n - 1));
    // The draw covers 0 to n - 2, and a pick at or past the current index moves up by one to leave
    // it out. With n = 5 and current 2, picks 0 and 1 stay while 2 and 3 become 3 and 4.
    return pick >= _currentIndex ? pick + 1 : pick;
}

// Makes a queue entry current and loads it, by the spare when allowed and ready, else by
// loadTrack. The index is used unchecked, so callers pass one that withSound returned.
// foldQuickSkips delays the load, and mayUseSpare is false for a step back.
QCoro::Task<> BackgroundMusicService::moveTo(int index, bool playWhenLoaded, bool foldQuickSkips, bool mayUseSpare) {
    const int op = ++_loadGeneration;
    ++_playSession;
    _playbackConfirmed = false;
    _currentIndex = index;
    setCurrent(_playlist[index]);
    setIsLoading(true);
    if (mayUseSpare && canUsePreBuffered(_playlist[index])) {
        swapToPreBuffered(playWhenLoaded);
        scheduleSaveState();
        co_return;
    }
    if (_engine->playing()) _engine->pause();
    QPointer self(this);
    if (foldQuickSkips) {
        // A further skip during this wait raises _loadGeneration, and this one returns before
        // loading anything. Several quick taps so end in one load, that of the last song reached.
        co_await platform::sleep(QuickSkipWait);
        if (!self || op != _loadGeneration) co_return;
    }
    co_await loadTrack(_playlist[index], playWhenLoaded, op);
    // Also reached when the load failed or was overtaken, since loadTrack returns normally in both
    // cases; the new place in the queue is saved either way.
    if (self) scheduleSaveState();
}

// autoAdvance marks a move the queue makes by itself, after a song's end or a failed load. It
// leaves the failure count alone, so that failures in a row add up, and it starts the next song
// whatever the playing flag says. The index wraps, from 4 to 0 in a queue of 5, so stopping after
// the last song is decided in onTrackEnded and not here.
QCoro::Task<> BackgroundMusicService::playNext(bool autoAdvance) {
    const int n = int(_playlist.size());
    if (n == 0) co_return;
    if (!autoAdvance) {
        _consecutiveFailures = 0;
        _userInitiated = true;
    }
    // A load still running when the person skips again is the sign of quick skipping, and it makes
    // moveTo wait before loading. Read here because moveTo raises the flag itself.
    const bool wasLoading = _isLoading;
    // Shuffle changes the skips a person asks for; the end of a song keeps the queue's order.
    const int next = withSound(_shuffleEnabled && !autoAdvance ? shuffledIndex() : (_currentIndex + 1) % n, 1);
    if (next < 0) co_return;
    // A paused player moves on without starting.
    co_await moveTo(next, autoAdvance || _isPlaying, wasLoading && !autoAdvance, true);
}

QCoro::Task<> BackgroundMusicService::playPrevious() {
    const int n = int(_playlist.size());
    if (n == 0) co_return;
    _consecutiveFailures = 0;
    _userInitiated = true;
    // Past the first seconds, "previous" means the start of this song.
    if (!_isLoading && _currentTrack && _position > PreviousRestartsAfter) {
        // Not done while a song is loading: moveTo leaves _position alone, so it may still belong
        // to the song before.
        seek(Micros(0));
        co_return;
    }
    // Adding n before the modulo keeps the index from going negative: from 0 in a queue of 5, (0 +
    // 5 - 1) % 5 is 4. The step of -1 makes withSound pass over entries without a URL in the same
    // backward direction.
    const int previous = withSound(_shuffleEnabled ? shuffledIndex() : (_currentIndex + n - 1) % n, -1);
    if (previous < 0) co_return;
    // Going back never uses the spare: it holds the next song.
    co_await moveTo(previous, _isPlaying, _isLoading, false);
}

// Asks for a state instead of flipping it, so a repeated request does no more than reset the
// failure count: play is left out when the engine already plays, and pause when both flag and
// engine are quiet.
QCoro::Task<> BackgroundMusicService::setPlaying(bool playing) {
    if (playing) {
        _consecutiveFailures = 0;
        if (_engine->state() == AudioEngine::State::Idle) {
            std::optional<MusicTrack> target = _currentTrack;
            if (!target && !_playlist.isEmpty()) target = _playlist[std::clamp(_currentIndex, 0, int(_playlist.size() - 1))];
            if (!target) co_return;
            setIsPlaying(true);
            co_await playTrack(*target);
        } else if (!_engine->playing()) {
            setIsPlaying(true);
            play();
        }
        co_return;
    }
    // Both are checked because they can differ: during a load the flag is already up while the
    // engine is silent, and a pause must still take it down.
    if (!_isPlaying && !_engine->playing()) co_return;
    setIsPlaying(false);
    pause();
}

void BackgroundMusicService::play() {
    // Forgets which hearing was last recorded as ended. onEngineState drops a second Completed for
    // the same _playSession, so without this a song played on after its end could not end again.
    // seek does the same for a jump back.
    _completionSession = -1;
    _engine->play();
}

void BackgroundMusicService::pause() { _engine->pause(); }

void BackgroundMusicService::seek(Micros position) {
    _completionSession = -1;
    _engine->seek(position);
}

QCoro::Task<> BackgroundMusicService::loadThenSeek(MusicTrack track, Micros position,
                                                   std::function<QCoro::Task<>()> load) {
    // Anything below one microsecond means the start, where a load begins anyway, so there is
    // nothing to wait for.
    if (position < Micros(1)) {
        co_await load();
        co_return;
    }
    QPointer self(this);
    AudioEngine *before = _engine.get();
    // Ready once the player has left ready for the new track and come back to it.
    auto ready = std::make_shared<platform::ResultSlot<bool>>();
    auto leftReady = std::make_shared<bool>(false);
    // Watching starts before load() runs, or a quick change to Loading and back would be missed. A
    // Ready with no other state before it may belong to the song being replaced and does not
    // count.
    const QMetaObject::Connection watch =
        connect(this, &BackgroundMusicService::processingStateChanged, this, [ready, leftReady](AudioEngine::State s) {
            if (s != AudioEngine::State::Ready) *leftReady = true;
            else if (*leftReady) ready->setValue(true);
        });
    // Ends the wait without a seek when the song does not become ready within the limit; otherwise
    // a stalled load would hold the caller here.
    platform::TimerHandle limit =
        platform::Clock::current().singleShot(LoadThenSeekLimit, [ready] { ready->setValue(false); });
    bool seekNow = false;
    try {
        co_await load();
        // A swap to the spare hands over a player that is ready already.
        if (self && _engine.get() != before && _engine->state() == AudioEngine::State::Ready) ready->setValue(true);
        seekNow = co_await ready->take();
    } catch (const std::exception &) {
        seekNow = false;
    }
    limit.cancel();
    if (!self) co_return;
    // The watch is tied to the player and not to this call, so it would stay connected, one more
    // for each use.
    disconnect(watch);
    // The person may have chosen another song during the wait, and the position is meant for this
    // one.
    if (seekNow && _currentTrack && _currentTrack->path == track.path) seek(position);
}

void BackgroundMusicService::setVolume(double level) {
    const double clamped = std::clamp(level, 0.0, 1.0);
    // The engine gets the level even when it equals the stored one, while the signal goes out on a
    // change. A level of 1.4 is clamped to 1.0, and asking for it again emits nothing. The spare
    // is not touched here; it gets _volume when swapped in.
    _engine->setVolume(clamped);
    if (clamped == _volume) return;
    _volume = clamped;
    emit volumeChanged();
}

QCoro::Task<> BackgroundMusicService::stopAndClear() {
    _engine->stop();
    // The spare's song belongs to the queue just cleared: stopped, and no longer next.
    if (_spare) _spare->stop();
    // A preload still waiting finds its number outdated and stops before it can offer its song as
    // the next one.
    ++_preBufferGeneration;
    _preBufferedUrl.reset();
    _preBufferedTrack.reset();
    _preBufferingPath.reset();
    setCurrent(std::nullopt);
    setPlaylist({});
    _position = Micros(0);
    _duration = Micros(0);
    emit positionChanged();
    emit durationChanged();
    setIsPlaying(false);
    _currentIndex = 0;
    // Loads under way give up at their next check; with the old number one could finish and make
    // its song current again in an empty queue.
    ++_loadGeneration;
    setIsLoading(false);
    saveState();
    co_return;
}

namespace {
// The player knows a song by its path; a song of the library also by its id.
bool playerSameSong(const MusicTrack &a, const MusicTrack &b) {
    // When both have an id and the first is not blank, the ids alone decide, even if the paths
    // agree. Otherwise the paths are compared, and an empty path matches nothing.
    if (a.musicId && b.musicId && !a.musicId->trimmed().isEmpty()) return a.musicId->trimmed() == b.musicId->trimmed();
    return !a.path.isEmpty() && a.path == b.path;
}
} // namespace

namespace {
// The ids of the songs a person deleted, newest last; a few hundred at most.
QString deletedSongsKey(const QString &uid) { return QStringLiteral("deleted_songs_") + uid; }
constexpr qsizetype kDeletedSongsKept = 500;
} // namespace

bool BackgroundMusicService::wasDeleted(const QString &musicId) const {
    const QString id = musicId.trimmed();
    // The list is kept per account, so with nobody signed in no song counts as deleted.
    const QString uid = SignedInUser::uid();
    return !id.isEmpty() && !uid.isEmpty() && store().getStringList(deletedSongsKey(uid), {}).contains(id);
}

// Records the song's ids as deleted, then takes every matching entry out of the queue. The record
// is written first and also for a song that is neither queued nor current, so wasDeleted can
// answer for it later. If the song was being heard, playback stops and the entry now at its place
// becomes current without starting.
void BackgroundMusicService::forgetTrack(const MusicTrack &track) {
    if (const QString uid = SignedInUser::uid(); !uid.isEmpty()) {
        QStringList deleted = store().getStringList(deletedSongsKey(uid), {});
        for (const MusicTrack::Text &id : {track.musicId, track.globalMusicId})
            if (id && !id->trimmed().isEmpty() && !deleted.contains(id->trimmed())) deleted << id->trimmed();
        // New ids are added at the end, so cutting from the front drops the oldest: with 501 ids,
        // mid(1) leaves the last 500.
        if (deleted.size() > kDeletedSongsKept) deleted = deleted.mid(deleted.size() - kDeletedSongsKept);
        store().setStringList(deletedSongsKey(uid), deleted);
    }
    const bool wasCurrent = _currentTrack && playerSameSong(*_currentTrack, track);
    QList<MusicTrack> kept;
    int index = _currentIndex;
    for (int i = 0; i < _playlist.size(); ++i) {
        if (playerSameSong(_playlist[i], track)) {
            // Each entry removed ahead of the current one moves it down by one: with current 3 and
            // entry 1 removed, the same song sits at 2. Removing the current entry itself leaves
            // the index, which then points at the song that followed.
            if (i < _currentIndex) --index;
            continue;
        }
        kept.append(_playlist[i]);
    }
    const bool queueChanged = kept.size() != _playlist.size();
    if (!queueChanged && !wasCurrent) return;
    if (queueChanged) {
        invalidatePreBuffer();
        _playlist = kept;
        emit playlistChanged();
    }
    // Needed when the last entry was current and went: in a queue of 4, index 3 becomes 2.
    _currentIndex = _playlist.isEmpty() ? 0 : std::clamp(index, 0, int(_playlist.size()) - 1);
    if (wasCurrent) {
        _engine->stop();
        if (_spare) _spare->stop();
        invalidatePreBuffer();
        // Makes a load of the removed song give up, so that it cannot set that song as current
        // after this.
        ++_loadGeneration;
        setIsPlaying(false);
        setIsLoading(false);
        _position = Micros(0);
        _duration.reset();
        emit positionChanged();
        emit durationChanged();
        setCurrent(_playlist.isEmpty() ? std::nullopt : std::optional<MusicTrack>(_playlist[_currentIndex]));
    }
    saveState();
}

void BackgroundMusicService::renameTrack(const QString &musicId, const QString &title) {
    const QString id = musicId.trimmed();
    if (id.isEmpty()) return;
    const auto named = [&](MusicTrack &t) {
        if (!t.musicId || t.musicId->trimmed() != id) return false;
        t.name = title;
        t.title = title;
        return true;
    };
    bool queueChanged = false;
    // named() stands first on purpose: with the operands reversed, || would skip the call after
    // the first match and leave later copies of the song with the old name.
    for (MusicTrack &t : _playlist) queueChanged = named(t) || queueChanged;
    // The preloaded copy becomes the current track on a swap, so without this the old name would
    // come back when the song is reached.
    if (_preBufferedTrack) named(*_preBufferedTrack);
    if (queueChanged) emit playlistChanged();
    if (_currentTrack && named(*_currentTrack)) emit currentTrackChanged();
    else if (!queueChanged) return;
    saveState();
}

void BackgroundMusicService::preBufferNextTrack() {
    const int n = int(_playlist.size());
    // A repeated song or a shuffled skip does not go to the queue's next entry.
    if (!_makeSpare || n == 0 || _repeatMode == RepeatMode::Single || _shuffleEnabled) return;
    // At the end of the queue the first song, whatever the repeat mode.
    const MusicTrack next = _playlist[(_currentIndex + 1) % n];
    // Called after each load, so it often finds the right song already loaded or on its way;
    // starting over would throw that work away.
    if ((_preBufferedTrack && _preBufferedTrack->path == next.path) || _preBufferingPath == next.path) return;
    // There is one spare, so a preload of another song must give it up; the new number tells it
    // to.
    const int generation = ++_preBufferGeneration;
    _preBufferedUrl.reset();
    _preBufferedTrack.reset();
    _preBufferingPath = next.path;
    if (!_spare) {
        _spare = _makeSpare();
        // The level the person chose, not the engine's full level.
        _spare->setVolume(_volume);
    }
    platform::fireAndForget(preBufferOn(next, generation, _spare.get()), QStringLiteral("[player]"));
}

// Loads a song into the spare without playing it, and fills the _preBuffered fields after the load
// has succeeded. canUsePreBuffered tests those fields, so a half-loaded song is not offered by
// them.
QCoro::Task<> BackgroundMusicService::preBufferOn(MusicTrack track, int generation, AudioEngine *spare) {
    QPointer self(this);
    QPointer<AudioEngine> guard(spare);
    // Asked again after each wait. The last test matters after a swap: this engine may then be the
    // one being heard, and loading into it would cut off the song.
    auto current = [&] { return self && guard && generation == _preBufferGeneration && _spare.get() == spare; };
    try {
        if (spare->playing()) spare->pause();
        if (!current()) co_return;
        QString playable = _resolvedUrls.value(track.url);
        if (playable.isEmpty()) {
            auto resolving = MusicService::ensurePlayableUrl(track.url);
            playable = co_await std::move(resolving);
            if (!self) co_return;
            // Kept even if the preload is outdated by now: the address belongs to the song, and a
            // later load can use it.
            _resolvedUrls.insert(track.url, playable);
        }
        if (!current()) co_return;
        auto loading = spare->setSource(sourceOf(playable, track.url, 0));
        const std::optional<Micros> length = co_await std::move(loading);
        if (!current()) co_return;
        _preBufferedDuration = length;
        _preBufferedUrl = playable;
        _preBufferedTrack = track;
    } catch (const std::exception &) {
        // A failed pre-load only leaves the spare idle; the song loads as usual when reached.
        if (current()) {
            _preBufferedUrl.reset();
            _preBufferedTrack.reset();
        }
    }
    // Cleared after success and failure alike, but not when a newer preload has begun, since the
    // path noted is then that one's.
    if (self && generation == _preBufferGeneration) _preBufferingPath.reset();
}

bool BackgroundMusicService::canUsePreBuffered(const MusicTrack &track) const {
    if (!_spare || !_preBufferedTrack || !_preBufferedUrl || _preBufferedTrack->path != track.path) return false;
    // A spare that is still loading is turned down, and the song then takes the ordinary way
    // through loadTrack.
    const AudioEngine::State state = _spare->state();
    return state == AudioEngine::State::Ready || state == AudioEngine::State::Buffering;
}

// Exchanges the two engines and takes over the spare's song as the current one. Call it after
// canUsePreBuffered has said yes, as the optionals are read unchecked, and with _currentIndex
// already on the new song, since the preload at the end counts from there.
void BackgroundMusicService::swapToPreBuffered(bool playNow) {
    // Copied out because invalidatePreBuffer below empties the fields.
    const MusicTrack track = *_preBufferedTrack;
    const QString playable = *_preBufferedUrl;
    const std::optional<Micros> length = _preBufferedDuration;
    // The old engine is still bound here, so its pause is reported to onEnginePlaying. Callers
    // have cleared _playbackConfirmed beforehand, which keeps that report from a Ready engine from
    // taking the playing flag down.
    _engine->pause();
    std::swap(_engine, _spare);
    invalidatePreBuffer();
    bindEngine();
    // The spare reached its state while unbound, so nothing was reported to this object; the state
    // is announced by hand for those who follow processingStateChanged.
    _lastProcessingState = _engine->state();
    emit processingStateChanged(*_lastProcessingState);
    // The spare was loaded at whatever level it had; the person hears the level they set.
    _engine->setVolume(_volume);
    _resolvedUrls.insert(track.url, playable);
    MusicTrack loaded = track;
    loaded.url = playable;
    setCurrent(loaded);
    _position = Micros(0);
    emit positionChanged();
    _duration = length;
    emit durationChanged();
    setIsLoading(false);
    _consecutiveFailures = 0;
    _userInitiated = false;
    if (playNow) {
        _playbackConfirmed = false;
        _engine->play();
    }
    // The engine just paused is now the spare and is loaded with the song after this one.
    preBufferNextTrack();
    prefetchLyrics(playable);
}

void BackgroundMusicService::prefetchLyrics(const QString &url) {
    if (!_lyricsPrefetch || url.isEmpty()) return;
    platform::fireAndForget(prefetchLyricsAfterDelay(this, url), QStringLiteral("[player]"));
}

QCoro::Task<> BackgroundMusicService::prefetchLyricsAfterDelay(QPointer<BackgroundMusicService> self, QString url) {
    // Tested after both the delay and the extraction. A song skipped within the delay costs no
    // extraction, and lyrics that arrive late are not put on another song.
    const auto stillOn = [&self, &url] { return self && self->_currentTrack && self->_currentTrack->url == url; };
    co_await platform::sleep(LyricsPrefetchDelay);
    if (!stillOn()) co_return;
    auto extracting = LyricsExtractor::extractLyrics(url);
    const LyricsDataPtr lyrics = co_await std::move(extracting);
    if (!stillOn() || !lyrics || !lyrics->hasLyrics()) co_return;
    // Copied after the waits and not before, so that a change made meanwhile, such as a rename, is
    // kept.
    MusicTrack withLyrics = *self->_currentTrack;
    // Plain-text lyrics carry made-up 3 s steps and no timed words: they must not pass for
    // timing, least of all over the song's own line times.
    const bool timed = !lyrics->allWords.empty() &&
                       std::any_of(lyrics->lines.begin(), lyrics->lines.end(), [](const LyricsLine &l) { return l.timestamp.count() > 0; });
    if (timed) withLyrics.lyricsLrc = lyrics->lrcText();
    else withLyrics.lyricsPlain = lyrics->plainText();
    withLyrics.hasLyrics = true;
    self->setCurrent(withLyrics);
}

void BackgroundMusicService::preResolvePlaylistUrls(int start) {
    const int n = int(_playlist.size());
    if (n == 0) return;
    QStringList urls;
    // Wraps past the end: in a queue of 3 with start 2 the order is 2, 0, 1, as far as
    // PreResolveCount reaches. start must not be negative, which is why setPlaylist raises it to
    // 0.
    for (int i = 0; i < std::min(PreResolveCount, n); ++i) urls << _playlist[(start + i) % n].url;
    platform::fireAndForget(preResolve(this, urls), QStringLiteral("[player]"));
}

QCoro::Task<> BackgroundMusicService::preResolve(QPointer<BackgroundMusicService> self, QStringList urls) {
    for (const QString &url : urls) {
        if (!self) co_return;
        if (self->_resolvedUrls.contains(url)) continue;
        // The addresses are resolved one after the other, and a failure is dropped so that the
        // rest still get their turn. A song left out is resolved when it is loaded.
        try {
            auto resolving = MusicService::ensurePlayableUrl(url);
            const QString playable = co_await std::move(resolving);
            if (self) self->_resolvedUrls.insert(url, playable);
        } catch (const std::exception &) {
        }
    }
}

// Withdraws the spare's song without stopping the spare. Raising the number makes a preload under
// way give up, and clearing the path lets the same song be preloaded again.
void BackgroundMusicService::invalidatePreBuffer() {
    ++_preBufferGeneration;
    _preBufferedUrl.reset();
    _preBufferedTrack.reset();
    _preBufferingPath.reset();
}

void BackgroundMusicService::onEnginePlaying(bool playing) {
    if (playing) {
        _playbackConfirmed = true;
        setIsPlaying(true);
        return;
    }
    // A report of silence takes the flag down in two cases: the song has ended, or a ready engine
    // went quiet after it was heard. While a new song loads, the flag was set by the command ahead
    // of the sound, and the engine's silence must not undo it.
    const AudioEngine::State state = _engine->state();
    if (state == AudioEngine::State::Completed) {
        _playbackConfirmed = false;
        setIsPlaying(false);
    } else if (state == AudioEngine::State::Ready && _playbackConfirmed) {
        setIsPlaying(false);
    }
}

void BackgroundMusicService::onEnginePosition(Micros position) {
    const qint64 now = platform::now().micros();
    // Drops a report when it is both a small move and too soon: at most 600 ms from the stored
    // position and under 200 ms after the last accepted one. Ordinary playback so gives about five
    // updates a second, while a jump of 2 s passes at once. A dropped report does not reach
    // maybeCountPlay either.
    if (std::abs((position - _position).count()) <= kPositionJumpUs && now - _lastPositionAt < kPositionEveryUs) return;
    _lastPositionAt = now;
    _position = position;
    emit positionChanged();
    maybeCountPlay(position);
}

void BackgroundMusicService::onEngineState(AudioEngine::State state) {
    if (_lastProcessingState != state) {
        _lastProcessingState = state;
        emit processingStateChanged(state);
    }
    // An engine may report Completed more than once for one hearing; acting on each would skip
    // songs.
    if (state != AudioEngine::State::Completed || _completionSession == _playSession) return;
    _completionSession = _playSession;
    _playbackConfirmed = false;
    // After the engine's own end-of-song reports (its stop comes with it), so that they do not
    // undo the restart or the next song.
    QMetaObject::invokeMethod(this, &BackgroundMusicService::onTrackEnded, Qt::QueuedConnection);
}

void BackgroundMusicService::onTrackEnded() {
    const int n = int(_playlist.size());
    switch (_repeatMode) {
    case RepeatMode::All:
        platform::fireAndForget(playNext(true), QStringLiteral("[player]"));
        return;
    case RepeatMode::Single:
        setIsPlaying(true);
        // Starts a new hearing. Without it the next end would match _completionSession and be
        // dropped, and the song would repeat once and then stop.
        ++_playSession;
        _engine->seek(Micros(0));
        _engine->play();
        return;
    case RepeatMode::None:
        // Needed because playNext wraps: in a queue of 3, indexes 0 and 1 move on, while 2 would
        // lead back to 0.
        if (_currentIndex < n - 1) {
            platform::fireAndForget(playNext(true), QStringLiteral("[player]"));
            return;
        }
        // The queue stops after its last song.
        setIsPlaying(false);
        return;
    }
}

} // namespace qh
