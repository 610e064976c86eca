/*
 * Connects BackgroundMusicService to two users: the music_control tool, through an adapter put in
 * the registry, and the tray, through a set of callbacks. Songs are converted at the border: a
 * MusicTrack becomes the tool's smaller Track on the way out, and on the way back the fuller
 * record is looked up by path or url before one is built from the Track. The adapter keeps no
 * playback state, so its reads and commands go to the service when they are called.
 * installPlayerHooks does the wiring and may run again: it keeps a registered player and leaves a
 * wired tray alone.
 */
#include "app/app_bindings.h"

#include <QObject>
#include <chrono>
#include <memory>
#include <stdexcept>
#include "kit/player/now_playing_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/sleep_for.h"
#include "platform/registry/registry.h"
#include "kit/tray/desktop_tray_service.h"
#include "services/device/media/device_music_control.h"
#include "services/music/background_music_service.h"
#include "services/music/music_service.h"

namespace qh {

namespace {

using DeviceTrack = DeviceMusicControl::Track;

// Missing ids become empty strings, which musicTrackOf reads back as no id; a missing status
// leaves the Track's default in place.
DeviceTrack deviceTrackOf(const MusicTrack &song) {
    DeviceTrack t;
    t.name = song.name;
    t.url = song.url;
    t.path = song.path;
    t.artworkUrl = song.artworkUrl;
    t.title = song.title;
    t.artist = song.artist();
    t.tags = song.tags;
    t.musicId = song.musicId.value_or(QString());
    t.globalMusicId = song.globalMusicId.value_or(QString());
    if (song.status) t.status = *song.status;
    t.hasLyrics = song.hasLyrics;
    t.hasWordLyrics = song.hasWordLyrics;
    t.isPublished = song.isPublished;
    return t;
}

QList<DeviceTrack> deviceTracksOf(const QList<MusicTrack> &songs) {
    QList<DeviceTrack> out;
    out.reserve(songs.size());
    for (const MusicTrack &song : songs) out << deviceTrackOf(song);
    return out;
}

// The player's own record of a song the tool names: the queue's or the library's copy keeps
// what the tool's view leaves out (its avatar, lyrics, play counts); a song only the tool knows
// is built from what it gives.
MusicTrack musicTrackOf(const DeviceTrack &t) {
    // A shared path or a shared url is enough. The empty checks keep two songs that both lack a
    // path, or both lack a url, from counting as the same one.
    const auto same = [&t](const MusicTrack &song) {
        return (!t.path.isEmpty() && song.path == t.path) || (!t.url.isEmpty() && song.url == t.url);
    };
    // The queue is searched before the library, so when both hold the song the queue's copy wins.
    for (const MusicTrack &song : BackgroundMusicService::instance().playlist())
        if (same(song)) return song;
    if (const auto &cached = MusicService::instance().cachedTracks())
        for (const MusicTrack &song : *cached)
            if (same(song)) return song;
    MusicTrack song;
    song.name = t.name;
    song.url = t.url;
    // A song known only by its url takes that url as its path too: path "" and url "u1" give path
    // "u1". loadThenSeek compares songs by path and relies on this.
    song.path = t.path.isEmpty() ? t.url : t.path;
    song.artworkUrl = t.artworkUrl;
    song.title = t.title;
    song.rawArtist = t.artist;
    song.tags = t.tags;
    if (!t.musicId.isEmpty()) song.musicId = t.musicId;
    if (!t.globalMusicId.isEmpty()) song.globalMusicId = t.globalMusicId;
    song.status = t.status;
    song.hasLyrics = t.hasLyrics;
    song.hasWordLyrics = t.hasWordLyrics;
    song.isPublished = t.isPublished;
    return song;
}

// The app's one player as the music_control tool drives it, its shuffle and repeat included.
class AppMusicPlayer final : public DeviceMusicControl::Player {
public:
    // Bounds the wait in loadThenSeek; with steps of 100 ms it allows at most 80 sleeps.
    static constexpr std::chrono::seconds ReadyLimit{8};

    std::optional<DeviceTrack> current() const override {
        const auto &song = player().currentTrack();
        return song ? std::optional(deviceTrackOf(*song)) : std::nullopt;
    }
    bool isPlaying() const override { return player().isPlaying(); }
    bool shuffle() const override { return player().isShuffleEnabled(); }
    DeviceMusicControl::Repeat repeat() const override {
        switch (player().repeatMode()) {
        case BackgroundMusicService::RepeatMode::Single: return DeviceMusicControl::Repeat::single;
        case BackgroundMusicService::RepeatMode::All: return DeviceMusicControl::Repeat::all;
        case BackgroundMusicService::RepeatMode::None: break;
        }
        return DeviceMusicControl::Repeat::none;
    }
    qint64 positionMs() const override { return player().positionMs(); }
    std::optional<qint64> durationMs() const override {
        // A negative length becomes no value, while zero passes through: -1 gives nullopt and 0
        // gives 0.
        const qint64 ms = player().durationMs();
        return ms < 0 ? std::nullopt : std::optional(ms);
    }
    QList<DeviceTrack> queue() const override { return deviceTracksOf(player().playlist()); }
    bool isIdle() const override { return !player().hasCurrentTrack() || player().processingState() == AudioEngine::State::Idle; }

    QCoro::Task<> play() override {
        player().play();
        co_return;
    }
    QCoro::Task<> setPlaying(bool playing) override { return player().setPlaying(playing); }
    QCoro::Task<> togglePlayPause() override { return player().togglePlayPause(); }
    QCoro::Task<> playNext() override { return player().playNext(); }
    QCoro::Task<> playPrevious() override { return player().playPrevious(); }
    QCoro::Task<> seek(qint64 ms) override {
        player().seek(std::chrono::milliseconds(ms));
        co_return;
    }
    QCoro::Task<> setPlaylist(QList<DeviceTrack> queue, int index) override {
        QList<MusicTrack> songs;
        // musicTrackOf searches the playlist the service holds now, so the songs must be converted
        // before setPlaylist replaces it.
        for (const DeviceTrack &t : queue) songs << musicTrackOf(t);
        // Checked before the service is touched, so a bad start throws to whoever awaits the task
        // and leaves the old queue in place. An empty queue fails even with index 0.
        if (index < 0 || index >= songs.size()) throw std::out_of_range("the start is not in the queue");
        BackgroundMusicService &p = player();
        p.setPlaylist(songs);
        co_await p.playTrack(songs[index]);
    }
    QCoro::Task<> playTrack(DeviceTrack track) override { return player().playTrack(musicTrackOf(track)); }
    QCoro::Task<> loadThenSeek(DeviceTrack track, qint64 atMs, std::function<QCoro::Task<>()> loader) override {
        try {
            co_await loader();
            // At zero or below there is nothing to seek to, so the task ends once the loader has
            // run, without waiting for the player to be ready.
            if (atMs <= 0) co_return;
            BackgroundMusicService &p = player();
            // Asked again after each sleep, because the current track can change while the
            // coroutine is suspended. Going through musicTrackOf lets a Track that has only a url
            // match the path in the player's fuller record.
            const auto isTheSong = [&p, &track] {
                const auto &song = p.currentTrack();
                return song && song->path == musicTrackOf(track).path;
            };
            constexpr auto step = std::chrono::milliseconds(100);
            // Ends when another song is current, when the player is ready and not loading, or when
            // the limit is reached. waited adds up the sleeps asked for, not clock time. Reaching
            // the limit does not cancel the seek below; only a change of song does.
            for (auto waited = std::chrono::milliseconds(0);
                 isTheSong() && (p.isLoading() || p.processingState() != AudioEngine::State::Ready) && waited < ReadyLimit;
                 waited += step)
                co_await platform::sleepFor(step);
            if (isTheSong()) p.seek(std::chrono::milliseconds(atMs));
        } catch (const std::exception &) {
        }
    }
    QCoro::Task<> toggleShuffle() override {
        player().toggleShuffle();
        co_return;
    }
    QCoro::Task<> toggleRepeatMode() override {
        player().toggleRepeatMode();
        co_return;
    }

    QList<DeviceTrack> mergedLibrarySnapshot() const override { return deviceTracksOf(MusicService::mergedLibrarySnapshot()); }
    // A forced read goes past the held library, so a song made on another device is found.
    QCoro::Task<QList<DeviceTrack>> listUserMusic(int limit, bool forceRefresh) override {
        auto reading = MusicService::listUserMusic(limit, forceRefresh);
        co_return deviceTracksOf(co_await std::move(reading));
    }
    // The full player, as the controller opens it (a hidden window comes back as the strip).
    void openNowPlaying() override { NowPlayingController::ensureRegistered().openNowPlaying(); }

private:
    // Made on first use: nothing of the media stack loads before the player is needed.
    static BackgroundMusicService &player() { return BackgroundMusicService::instance(); }
};

// The tray's rows read the song as the library shows it: the artist, else the avatar's live
// name, else its stored one.
std::optional<TrayMenuState::Track> trayTrackOf(const std::optional<MusicTrack> &song) {
    // No song gives nullopt, which differs from a song without title, artist or avatar name: that
    // one gives a Track with empty strings beside its file name.
    if (!song) return std::nullopt;
    return TrayMenuState::Track{.title = song->title.value_or(QString()),
                                .fileName = song->name,
                                .artist = song->artist().value_or(QString()),
                                .avatarName = song->avatarName().value_or(QString())};
}

} // namespace

void AppBindings::installPlayerHooks() {
    platform::Registry &registry = platform::Registry::instance();
    if (!registry.isRegistered<DeviceMusicControl::Player>())
        registry.put<DeviceMusicControl::Player>(std::make_shared<AppMusicPlayer>(), {.permanent = true});

    DesktopTrayService::Player &tray = DesktopTrayService::instance().player;
    // currentTrack doubles as the mark that the tray is wired, so if it is set the whole group of
    // hooks is left untouched.
    if (tray.currentTrack) return;
    tray.currentTrack = [] { return trayTrackOf(BackgroundMusicService::instance().currentTrack()); };
    tray.playing = [] { return BackgroundMusicService::instance().isPlaying(); };
    tray.togglePlayPause = [] { platform::fireAndForget(BackgroundMusicService::instance().togglePlayPause(), QStringLiteral("[tray]")); };
    tray.playNext = [] { platform::fireAndForget(BackgroundMusicService::instance().playNext(), QStringLiteral("[tray]")); };
    tray.playPrevious = [] {
        platform::fireAndForget(BackgroundMusicService::instance().playPrevious(), QStringLiteral("[tray]"));
    };
    // The now-playing view follows the player from the first listener on.
    tray.changes = [](std::function<void()> onChange) {
        BackgroundMusicService *p = &BackgroundMusicService::instance();
        // Both signals run this same lambda. An empty onChange skips only the callback; the
        // now-playing controller is still told, and told first.
        const auto changed = [p, onChange] {
            NowPlayingController::ensureRegistered().onPlayerChanged(p->hasCurrentTrack(), p->isPlaying());
            if (onChange) onChange();
        };
        // Called once by hand so that the listener gets the present state without waiting for a
        // signal.
        changed();
        const QMetaObject::Connection track = QObject::connect(p, &BackgroundMusicService::currentTrackChanged, p, changed);
        const QMetaObject::Connection playing = QObject::connect(p, &BackgroundMusicService::isPlayingChanged, p, changed);
        // Both connections must go together; one left behind would keep calling onChange after the
        // listener has ended its subscription.
        return platform::Subscription([track, playing] {
            QObject::disconnect(track);
            QObject::disconnect(playing);
        });
    };
}

} // namespace qh
