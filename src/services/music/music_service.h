#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QHash>
#include <QPointer>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/time/timestamp.h"
#include "services/music/music_track.h"

namespace qh::platform::cloud { class CloudMap; class CloudValue; }
namespace qh::platform { template <typename T> class SharedTask; }

namespace qh {

// The person's music library as the app holds it: the last list read from the cloud and the
// local rows of songs that are still being generated (the song form's optimistic batches), read
// a page at a time. One per process.
class MusicService : public QObject {
    Q_OBJECT
public:
    static MusicService &instance();

    // A day bucket that cannot be read: a key holding a value of the wrong kind.
    class BucketFormatError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    // The songs of one day bucket (users/<uid>/music/<day>), in array order; throws
    // BucketFormatError for the whole bucket when an entry's typed key holds another kind.
    static QList<MusicTrack> parseSongsArraySync(const platform::cloud::CloudMap &data, const QString &documentId);
    // One song entry as a lookup by id answers it: stored texts as they are, "Unknown" when
    // untitled, no status or dates. Throws BucketFormatError on a value of the wrong kind.
    static MusicTrack lookupTrackOf(const platform::cloud::CloudMap &entry);
    // Integers, reals truncated, text of a decimal or 0x integer; else none.
    static std::optional<qint64> toInt(const platform::cloud::CloudValue *value);
    // Up to 10000 is seconds, above that milliseconds; reals are seconds.
    static std::optional<qint64> toDurationMs(const platform::cloud::CloudValue *value);
    // A stored timestamp, or ISO-8601 text.
    static std::optional<platform::Timestamp> toDateTime(const platform::cloud::CloudValue *value);

    // Keeps two rows for a generation run the agent started, keeping what earlier rows of
    // the run already hold (a failed row stays failed).
    static void upsertExecutionPlaceholders(const QString &executionId, bool instrumental, const QString &style,
                                            const std::optional<QString> &title = {},
                                            const std::optional<QString> &avatarId = {},
                                            const std::optional<QString> &avatarName = {});
    // Replaces the run's rows by its finished tracks (none removes them).
    static void completeExecutionTracks(const QString &executionId, const QList<MusicTrack> &tracks);
    // Turns the run's rows into failed rows titled with the message.
    static void markExecutionPlaceholdersFailed(const QString &message, const QString &executionId);
    // The finished song of an agent run: by library id, else by run and index; none when
    // nothing is found, signed out, or the lookup failed.
    static QCoro::Task<std::optional<MusicTrack>> resolveAgentTrack(std::optional<QString> executionId,
                                                                    std::optional<QString> musicId, int trackIndex);
    // Adds one qualified play to the song's entry (its "play_count" and "last_played"): in the
    // given bucket when it holds the song, else in the first bucket, newest first, that does.
    // Each bucket is changed in one transaction, so a song filed into it meanwhile stays.
    // Never fails; a play that cannot be counted is lost.
    static QCoro::Task<> trackPlay(QString documentId, QString musicId);
    // The bucket that holds the song according to the library held in memory, or none.
    static std::optional<QString> cachedDocumentIdFor(const QString &musicId);
    // Whether a bucket's data holds an entry of the song (by music id or global id).
    static bool documentHoldsSong(const platform::cloud::CloudMap &data, const QString &musicId);
    static constexpr int PlayScanPage = 150;

    // A URL the player can open for a stored song url (a storage path, gs://, a public bucket
    // URL, a download URL without its token, or a download URL), remembered for the process;
    // concurrent callers share one resolution. Never fails: on any error, the url itself.
    static QCoro::Task<QString> ensurePlayableUrl(QString url);
    // A playable URL known without waiting, or none.
    static std::optional<QString> getCachedPlayableUrl(const QString &url);
    static constexpr std::chrono::seconds UrlResolutionLimit{5};

    // The cover picture inside a song's MP3 (an ID3v2 APIC or PIC frame), as the image file's
    // bytes; memory, then disk (music_album_art/ in the documents folder), then the network:
    // the first 512 KiB, the first 1 MiB, the whole file. Concurrent callers for one song share
    // one download. Only found pictures are kept. Never fails.
    static QCoro::Task<std::optional<QByteArray>> fetchEmbeddedArtLazy(QString url);
    // Memory or disk only; never the network.
    static QCoro::Task<std::optional<QByteArray>> getEmbeddedArtFromCacheOnly(QString url);
    // Art for the tracks that have neither bytes nor an artwork URL, six downloads at a time; by
    // cache key.
    static QCoro::Task<QHash<QString, QByteArray>> prefetchEmbeddedArt(QList<MusicTrack> tracks);
    // The picture in the head (or whole) of an MP3: our own frame walk, else none.
    static std::optional<QByteArray> parseTagFromBytes(const QByteArray &bytes);
    static std::optional<QByteArray> extractID3v2Picture(const QByteArray &bytes);
    static std::optional<QByteArray> parseAPICFrame(const QByteArray &body, bool threeLetterFrame);
    static std::optional<QByteArray> artFromMemory(const QString &key);
    // Goes up at every change of the picture memory, so what was read from it can be kept until then.
    static quint64 artMemoryRevision();
    // The key a song's embedded picture is kept under (its storage path).
    static QString artKeyOf(const MusicTrack &track);
    static QString artFileNameForKey(const QString &key);
    static QString artCacheDir();
    static constexpr qint64 ArtRangeEnds[] = {524288, 1048576};
    static constexpr std::chrono::seconds ArtRangeLimit{8};
    static constexpr std::chrono::seconds ArtWholeFileLimit{20};
    static constexpr int ArtPrefetchWorkers = 6;

    // A page of the person's library, the rows of songs being made included: from memory while
    // it is less than CacheValidity old (unless forceRefresh), else read from the newest
    // `limit` day buckets. With startAfterDate (ISO-8601), only songs made strictly before it.
    // Signed out, or another person by the time it is read: an empty list. Never fails: a
    // failed read answers from what is held.
    static QCoro::Task<QList<MusicTrack>> listUserMusic(int limit, bool forceRefresh = false,
                                                        std::optional<QString> startAfterDate = std::nullopt);
    static constexpr std::chrono::hours CacheValidity{24};
    // The held library is present and younger than CacheValidity.
    static bool isCacheValid();
    // The first `limit` of `tracks`, or of those made strictly before startAfterDate.
    static QList<MusicTrack> pageOf(const QList<MusicTrack> &tracks, int limit,
                                    const std::optional<QString> &startAfterDate);

    // A song of the person's library by its library id.
    static QCoro::Task<std::optional<MusicTrack>> getTrackByMusicId(QString musicId);
    // A song of the public catalogue (music/{id}); none when private, without audio, or on
    // any failure.
    static QCoro::Task<std::optional<MusicTrack>> getPublishedTrackById(QString id);
    // The word-timed lyrics kept apart from the songs (users/{uid}/music_lyrics/{musicId});
    // none for a missing document, "[]"/"{}" or a failure.
    static QCoro::Task<std::optional<QString>> fetchWordLyrics(QString uid, QString musicId);

    // The person's library as it changes: the local rows alone (when any), the library held
    // in memory (when not empty), then one merged list per snapshot of the newest 75 day
    // buckets; the latest list again whenever the name of an avatar it refers to changes.
    // Signed out: one empty list and nothing more. Cloud errors reach onError only while no
    // library is held; they never end the stream. The stream stays the signed-in person's:
    // snapshots that arrive after they left are dropped. Cancelling stops the cloud listener.
    static platform::Subscription watchUserMusic(std::function<void(const QList<MusicTrack> &)> onData,
                                                 std::function<void(std::exception_ptr)> onError = {});
    static constexpr int LiveBucketLimit = 75;

    // The library merged with the local rows (moves the merge's state, as every merge does).
    static QList<MusicTrack> mergedLibrarySnapshot();
    // Cloud tracks merged with the local rows; resolved rows leave.
    static QList<MusicTrack> mergeExecutionScopedTracks(const QList<MusicTrack> &cloud);
    // Generating first, then newest first.
    static void sortTracks(QList<MusicTrack> &tracks);

    // The last list of cloud tracks read, or none.
    const std::optional<QList<MusicTrack>> &cachedTracks() const { return _cachedTracks; }
    // The entry of that list for a song, or null (an empty id finds none).
    const MusicTrack *cachedTrack(const std::optional<QString> &musicId) const;
    void setCachedTracks(std::optional<QList<MusicTrack>> tracks);
    const std::map<QString, QList<MusicTrack>> &executionScopedTracks() const { return _executionScopedTracks; }
    std::optional<platform::Timestamp> cacheTime() const { return _cacheTime; }
    bool filled() const { return _filled; }
    // Forgets the library and the local rows (sign-out, a change of person); the disk copy
    // stays, but its count is forgotten.
    void clearCache();
    // The disk copy of the person's library, so the library paints at once after a restart:
    // music_tracks_cache/<uid>/tracks_cache.json in the data folder. The load fills the memory
    // cache only while nothing else has; neither ever fails.
    static void loadCachedTracksFromDisk();
    static void saveCachedTracksToDisk();
    static QString tracksCacheDir(const QString &uid);
    static QString diskTrackCountKey(const QString &uid);
    // Whether the disk copy last written for the person held songs (from its count, not the file).
    static bool hasPersistedTracks();
    // Songs to paint without waiting: held, local rows, or a disk copy with songs.
    static bool hasCachedTracks();
    // Ties what is held to the signed-in person: another person's library and rows go. Also
    // starts following sign-in changes, so a sign-out or a switch of account clears at once
    // rather than on the next call.
    void ensureCacheUser();

    // Two generating rows for a song the form is about to ask for, shown at once under the
    // returned key ("optimistic_" and the time in ms). Rows still generating after
    // OptimisticLimit turn into failed rows titled "Generation timed out".
    static QString addOptimisticPlaceholders(const std::optional<QString> &avatarId,
                                             const std::optional<QString> &avatarName, bool instrumental,
                                             const QString &mood, const QString &style,
                                             const std::optional<QString> &title);
    static constexpr std::chrono::seconds OptimisticLimit{600};
    static void cleanupStaleOptimisticPlaceholders();
    // Drops a batch whose request did not start.
    static void discardOptimisticPlaceholders(const QString &key);
    // Files a batch under the run its request started, so the run's own rows in the cloud stay
    // behind the batch until one of them is ready. The rows keep their names and time-out.
    static void refileOptimisticPlaceholders(const QString &key, const QString &executionId);
    // Clears an unfinished (generating or failed) song: its local rows, its bucket entries (one
    // transaction, whose failure reaches the caller) and their mirror documents. The count of
    // cloud entries removed; 1 for a local batch.
    static QCoro::Task<int> removeUnfinishedRows(MusicTrack track);
    // Removes every failed entry from the person's day buckets; the count (0 when signed out).
    // Throws when the sweep failed.
    static QCoro::Task<int> cleanupFailedPlaceholdersFromFirestore();

    // "Track 2", "Instrumental", "Rain (Ver. 2)": the label of song i of a run.
    static QString executionTrackLabel(int index, bool instrumental, const QString &title);

signals:
    // The cached library changed (read, refreshed, edited or cleared).
    void cachedTracksChanged();
    // The merged list after every change of the local rows; no replay for late listeners.
    void optimisticUpdates(const QList<MusicTrack> &tracks);

private:
    explicit MusicService(QObject *parent = nullptr);
    static QCoro::Task<QList<MusicTrack>> readUserMusic(int limit, bool forceRefresh,
                                                        std::optional<QString> startAfterDate);
    void broadcastMergedTracks();
    // The download behind one in-flight art entry: keeps what it finds, always clears the entry.
    static QCoro::Task<std::optional<QByteArray>> fetchAndKeepArt(QString url, QString key);
    void touch(platform::Timestamp t);

    std::optional<QList<MusicTrack>> _cachedTracks;
    std::map<QString, QList<MusicTrack>> _executionScopedTracks;
    int _readyBaseline = 0;
    std::optional<platform::Timestamp> _cacheTime;
    bool _filled = false;
    QString _cacheUser;
    // One listener on who is signed in, kept for the life of the authentication it listens to
    // (a test opens a fresh one per case).
    platform::Subscription _userListener;
    QPointer<platform::cloud::CloudAuth> _listenedAuth;
    QHash<QString, QString> _playableUrlCache;
    QHash<QString, QByteArray> _artMemoryCache;
    quint64 _artMemoryRevision = 0;
    std::map<QString, std::shared_ptr<platform::SharedTask<std::optional<QByteArray>>>> _inFlightArt;
    std::map<QString, std::shared_ptr<platform::SharedTask<QString>>> _pendingUrlResolutions;
};

} // namespace qh
