#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// The "music_control" device tool: drives the computer's one music player for the agent or
// another device of the person (play with a queue, pause, resume, skip, seek, modes, status).
// Holds no state; every answer reads the player after the action.
class DeviceMusicControl {
public:
    DeviceMusicControl() = delete;

    enum class Repeat { none, single, all };

    // A song as the tool reads it.
    struct Track {
        QString name;
        QString url;
        QString path;
        std::optional<QString> artworkUrl;
        std::optional<QString> title;
        std::optional<QString> artist;  // the display artist
        QStringList tags;
        QString musicId;
        QString globalMusicId;
        QString status = QStringLiteral("completed");
        bool hasLyrics = false;
        bool hasWordLyrics = false;
        bool isPublished = false;

        bool isReady() const {
            return status != QLatin1String("generating") && status != QLatin1String("failed") && !url.isEmpty();
        }
    };

    // The global player, the person's song library and the now-playing view, as the tool drives
    // them. The music subsystem's player service implements it.
    class Player {
    public:
        virtual ~Player() = default;
        virtual std::optional<Track> current() const = 0;
        virtual bool isPlaying() const = 0;
        virtual bool shuffle() const = 0;
        virtual Repeat repeat() const = 0;
        virtual qint64 positionMs() const = 0;
        virtual std::optional<qint64> durationMs() const = 0;
        virtual QList<Track> queue() const = 0;
        // Nothing is loaded.
        virtual bool isIdle() const = 0;

        virtual QCoro::Task<> play() = 0;
        virtual QCoro::Task<> setPlaying(bool playing) = 0;
        virtual QCoro::Task<> togglePlayPause() = 0;
        virtual QCoro::Task<> playNext() = 0;
        virtual QCoro::Task<> playPrevious() = 0;
        virtual QCoro::Task<> seek(qint64 positionMs) = 0;
        virtual QCoro::Task<> setPlaylist(QList<Track> queue, int index) = 0;
        virtual QCoro::Task<> playTrack(Track track) = 0;
        // Runs the loader; with a position above 0 waits up to 8 s for the song to be ready and
        // seeks there when it is still the current song. Errors are swallowed.
        virtual QCoro::Task<> loadThenSeek(Track track, qint64 positionMs, std::function<QCoro::Task<>()> loader) = 0;
        virtual QCoro::Task<> toggleShuffle() = 0;
        virtual QCoro::Task<> toggleRepeatMode() = 0;

        virtual QList<Track> mergedLibrarySnapshot() const = 0;
        virtual QCoro::Task<QList<Track>> listUserMusic(int limit, bool forceRefresh) = 0;
        // Registers the now-playing controller once and opens the view (the strip when the
        // window is hidden); nothing without a loaded song.
        virtual void openNowPlaying() = 0;
    };

    // Which song addresses are the product's own: its storage objects, and its two web domains
    // outside the cloud provider's API domain.
    struct Addresses {
        std::function<bool(const QString &url)> isOurStorage;
        QString apiDomain;
        QStringList webDomains;
    };
    // The deployment's: the cloud project's storage, the server's and website's hosts.
    static Addresses deploymentAddresses();

    // The answer map of one call. A non-text "action", "trackId" or "track_id" throws.
    static QCoro::Task<Json> execute(Json arguments, Player &player, Addresses addresses = deploymentAddresses());

    static QString idOf(const Track &track);
    static QString repeatName(Repeat repeat);
    static Json _state(const Player &player, const QString &action, bool ok);
    static bool _isQuarnholdAudio(const QString &url, const Addresses &addresses);
    static std::optional<Track> _trackFromArgs(const Json &arguments, const QString &id, const Addresses &addresses);
    static QList<Track> _queueFor(const Json *ids, const QList<Track> &library, const Track &chosen);
    static QCoro::Task<QList<Track>> _library(Player &player, bool forceRefresh);
};

} // namespace qh
