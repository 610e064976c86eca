#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "services/music/audio_engine.h"
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "platform/time/clock.h"
#include "services/music/music_track.h"

namespace qh::platform::prefs { class KeyValueStore; }

namespace qh {

// The one audio player of the app: the queue, the current song and its transport. Commands
// set the flags at once, ahead of the audio; the engine's reports correct them.
// The queue, the current track, the index and the repeat and shuffle settings are saved in
// the preference store and come back, paused, after a restart.
// A qualified play adds to the song's play count, the listening history and (published songs)
// a view.
// While a song plays, the next one of the queue is loaded on a spare player, so that moving
// on to it is a swap of the two players rather than a new load.
class BackgroundMusicService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the app's one player")
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasCurrentTrack READ hasCurrentTrack NOTIFY currentTrackChanged)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY positionChanged)
    // -1 while the length is not known.
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY durationChanged)
public:
    using Micros = std::chrono::microseconds;

    // The shared player, made on first use on the QtMultimedia engine.
    static BackgroundMusicService &instance();
    // A player of its own on the given engine (tests, the trim dialog's own player).
    // The state is saved in `store`, or in the app's preference store when none is given.
    // `makeSpare` makes the spare player on first need; without one nothing is pre-loaded.
    using EngineMaker = std::function<std::unique_ptr<AudioEngine>()>;
    explicit BackgroundMusicService(std::unique_ptr<AudioEngine> engine, QObject *parent = nullptr,
                                    platform::prefs::KeyValueStore *store = nullptr,
                                    EngineMaker makeSpare = {});

    // Songs then play from the audio disk cache when they are in it, and are copied into it
    // while they stream when they are not (the app's player; tests' players stream).
    void setDiskCache(bool on) { _diskCache = on; }
    // Lyrics read from a song's file 4 s after it starts are put on the current track (the
    // app's player; tests' players leave the file alone).
    void setLyricsPrefetch(bool on) { _lyricsPrefetch = on; }
    static constexpr std::chrono::seconds LyricsPrefetchDelay{4};
    // Playable URLs of the queue's next songs are looked up ahead, this many from the current one.
    static constexpr int PreResolveCount = 8;

    enum class RepeatMode { None, Single, All };
    Q_ENUM(RepeatMode)

    // Start-up, once: restores the saved state (nothing is loaded or played), looks up the
    // restored queue's playable URLs (the first StartupUrlsAtOnce at once, the rest
    // StartupUrlSpacing apart, until the queue changes) and follows the current artist's name.
    QCoro::Task<> onInit();
    static constexpr int StartupUrlsAtOnce = 5;
    static constexpr std::chrono::milliseconds StartupUrlSpacing{100};
    // The current track's avatar id, display artist and avatar name, "null" for a missing one.
    static QString artistKeyOf(const MusicTrack &track);
    bool isInitialized() const { return _initialized; }

    RepeatMode repeatMode() const { return _repeatMode; }
    bool isShuffleEnabled() const { return _shuffleEnabled; }
    // Each saves at once.
    void toggleShuffle();
    void toggleRepeatMode();

    // The saved form of a track; reading fails (MusicTrack::FormatError) on a value of the
    // wrong kind.
    static Json trackToJson(const MusicTrack &track);
    static MusicTrack trackFromJson(const Json &map);
    static constexpr Micros SaveDelay{1'000'000};
    // A play counts once heard this long, or half of a song shorter than twice that.
    static constexpr Micros QualifiedPlayAfter{10'000'000};
    ~BackgroundMusicService() override;

    const std::optional<MusicTrack> &currentTrack() const { return _currentTrack; }
    const QList<MusicTrack> &playlist() const { return _playlist; }
    int currentIndex() const { return _currentIndex; }
    bool isPlaying() const { return _isPlaying; }
    bool isLoading() const { return _isLoading; }
    bool hasCurrentTrack() const { return _currentTrack.has_value(); }
    Micros position() const { return _position; }
    std::optional<Micros> duration() const { return _duration; }
    qint64 positionMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(_position).count(); }
    qint64 durationMs() const {
        return _duration ? std::chrono::duration_cast<std::chrono::milliseconds>(*_duration).count() : -1;
    }
    AudioEngine::State processingState() const { return _engine->state(); }
    double volume() const { return _volume; }

    // The queue as the library writes it, before it asks for a track.
    void setPlaylist(const QList<MusicTrack> &tracks);
    void appendToPlaylist(const MusicTrack &track);
    // Replaces the current track (a newer copy of the same song); listeners are told even
    // when nothing differs.
    void refreshCurrentTrack(const MusicTrack &track);

    // Plays one track, queued first when its path is not in the queue.
    QCoro::Task<> playTrack(MusicTrack track);
    QCoro::Task<> togglePlayPause();
    // Moves one song along the queue, wrapping at either end; with shuffle on, a skip goes to
    // any other song. `autoAdvance` is the player moving on by itself (the end of a song): it
    // keeps the queue's order and plays. Previous restarts the song instead once more than
    // PreviousRestartsAfter has played.
    static constexpr Micros PreviousRestartsAfter{3'000'000};
    QCoro::Task<> playNext(bool autoAdvance = false);
    QCoro::Task<> playPrevious();
    QCoro::Task<> setPlaying(bool playing);
    void play();
    void pause();
    void seek(Micros position);
    // Starts a track with `load` and then seeks to `position` once the new track is ready;
    // gives up quietly after LoadThenSeekLimit or when another track took its place.
    static constexpr Micros LoadThenSeekLimit{8'000'000};
    QCoro::Task<> loadThenSeek(MusicTrack track, Micros position, std::function<QCoro::Task<>()> load);
    void setVolume(double level);
    QCoro::Task<> stopAndClear();
    // A song the person deleted leaves the queue and the saved state at once; when it is the one
    // playing, it stops and the player waits, paused, on the song after it.
    void forgetTrack(const MusicTrack &track);
    // Whether the signed-in person deleted the song with this id (kept across restarts), so
    // that a notification or a link made before the delete does not bring it back.
    bool wasDeleted(const QString &musicId) const;
    // A renamed song shows its new name in the queue and the player, and keeps it after a restart.
    void renameTrack(const QString &musicId, const QString &title);

signals:
    void currentTrackChanged();
    void playlistChanged();
    void isPlayingChanged();
    void isLoadingChanged();
    void positionChanged();
    void durationChanged();
    void settingsChanged();
    void volumeChanged();
    // The processing state of the player being heard, repeats dropped; it goes on across the
    // swap to the spare player.
    void processingStateChanged(qh::AudioEngine::State state);
    // The current track was heard long enough to count as played, once per play session.

private:
    void setIsPlaying(bool playing);
    void setIsLoading(bool loading);
    void setCurrent(std::optional<MusicTrack> track);
    int withSound(int index, int step) const;
    int shuffledIndex() const;
    // Starts the queue's entry at `index` from its beginning.
    // `foldQuickSkips`: a skip during a load waits a moment, so a run of quick skips loads only
    // the last one.
    static constexpr std::chrono::milliseconds QuickSkipWait{180};
    QCoro::Task<> moveTo(int index, bool playWhenLoaded, bool foldQuickSkips, bool mayUseSpare);
    // Loads the track on the engine for operation `op`; gives up when a newer one began.
    QCoro::Task<> loadTrack(MusicTrack track, bool playWhenLoaded, int op);
    // Hands a playable URL already known to the main player and plays; when it fails, the URL
    // is forgotten and the song loads as usual (same operation).
    QCoro::Task<> startKnownSource(MusicTrack track, QString playable, int op);
    // The spare player: the next song of the queue, loaded while this one plays.
    void preBufferNextTrack();
    QCoro::Task<> preBufferOn(MusicTrack track, int generation, AudioEngine *spare);
    bool canUsePreBuffered(const MusicTrack &track) const;
    void swapToPreBuffered(bool playNow);
    void invalidatePreBuffer();
    // Points the service's report handlers at the main player only.
    void bindEngine();
    void onEnginePlaying(bool playing);
    void onEnginePosition(Micros position);
    void onEngineState(AudioEngine::State state);
    // The end of a song, by the repeat mode: the next song, the same again, or a stop.
    void onTrackEnded();
    platform::prefs::KeyValueStore &store() const;
    void saveState();
    void scheduleSaveState();
    void restoreState();
    void followArtistNames();
    static QCoro::Task<> prefetchPlaylistUrlsOnStartup(QPointer<BackgroundMusicService> self);
    void maybeCountPlay(Micros position);

    std::unique_ptr<AudioEngine> _engine;
    EngineMaker _makeSpare;
    bool _diskCache = false;
    bool _lyricsPrefetch = false;
    // The running load was asked for by the person: its failure does not skip on.
    bool _userInitiated = false;
    void prefetchLyrics(const QString &url);
    static QCoro::Task<> prefetchLyricsAfterDelay(QPointer<BackgroundMusicService> self, QString url);
    void preResolvePlaylistUrls(int start);
    static QCoro::Task<> preResolve(QPointer<BackgroundMusicService> self, QStringList urls);
    // The first try opens the cache's source, a retry the plain URL.
    QUrl sourceOf(const QString &playable, const QString &key, int attempt) const;
    std::unique_ptr<AudioEngine> _spare;
    std::optional<QString> _preBufferedUrl;
    std::optional<MusicTrack> _preBufferedTrack;
    std::optional<Micros> _preBufferedDuration;
    std::optional<QString> _preBufferingPath;
    int _preBufferGeneration = 0;
    std::optional<AudioEngine::State> _lastProcessingState;
    std::optional<MusicTrack> _currentTrack;
    QList<MusicTrack> _playlist;
    int _currentIndex = 0;
    bool _isPlaying = false;
    bool _isLoading = false;
    Micros _position{0};
    std::optional<Micros> _duration;
    double _volume = 1.0;

    int _loadGeneration = 0;
    int _consecutiveFailures = 0;
    bool _playbackConfirmed = false;
    int _playSession = 0;
    int _completionSession = -1;
    qint64 _lastPositionAt = 0;
    QHash<QString, QString> _resolvedUrls;

    platform::prefs::KeyValueStore *_store = nullptr;
    bool _initialized = false;
    bool _queueDirty = true;
    platform::TimerHandle _saveTimer;
    RepeatMode _repeatMode = RepeatMode::None;
    bool _shuffleEnabled = false;
    int _countedSession = -1;
    int _queueVersion = 0;
    std::optional<QString> _artistKey;
    platform::Subscription _artistFollower;
};

} // namespace qh
