#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "services/music/audio_engine.h"
#include "services/music/music_track.h"

namespace qh {

// The one audio player of the app: the queue, the current song and its transport. Commands
// set the flags at once, ahead of the audio; the engine's reports correct them.
// Still to come: shuffle and repeat, the pre-buffering spare player, playable
// URL resolution and the disk cache, saved state and qualified plays.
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
    explicit BackgroundMusicService(std::unique_ptr<AudioEngine> engine, QObject *parent = nullptr);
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
    // Moves one song along the queue; nothing past either end. Previous restarts the song
    // instead once more than PreviousRestartsAfter has played.
    static constexpr Micros PreviousRestartsAfter{3'000'000};
    QCoro::Task<> playNext();
    QCoro::Task<> playPrevious();
    QCoro::Task<> setPlaying(bool playing);
    void play();
    void pause();
    void seek(Micros position);
    void setVolume(double level);
    QCoro::Task<> stopAndClear();

signals:
    void currentTrackChanged();
    void playlistChanged();
    void isPlayingChanged();
    void isLoadingChanged();
    void positionChanged();
    void durationChanged();

private:
    void setIsPlaying(bool playing);
    void setIsLoading(bool loading);
    void setCurrent(std::optional<MusicTrack> track);
    // Loads the track on the engine for operation `op`; gives up when a newer one began.
    QCoro::Task<> loadTrack(MusicTrack track, bool playWhenLoaded, int op);
    void onEnginePlaying(bool playing);
    void onEnginePosition(Micros position);
    void onEngineState(AudioEngine::State state);

    std::unique_ptr<AudioEngine> _engine;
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
};

} // namespace qh
