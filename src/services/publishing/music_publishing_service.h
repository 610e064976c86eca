#pragma once
#include <QString>
#include <optional>
#include <stdexcept>
#include <qcorotask.h>

namespace qh::platform::cloud { class CloudMap; }

namespace qh {

// Puts a person's song into the shared catalogue and the recommendation index, and marks
// their own song entry as published; unpublishing undoes all three.
class MusicPublishingService {
public:
    MusicPublishingService() = delete;

    // A failure of one level; its text is "Exception: " and the message, so levels nest.
    class Error : public std::runtime_error {
    public:
        explicit Error(const QString &message);
        QString message() const { return _message; }
    private:
        QString _message;
    };

    struct Song {
        QString artist;
        std::optional<QString> artworkUrl;
        QString bucketHint;  // "2025-03-07": the day document expected to hold the song
        std::optional<qint64> durationMs;
        bool hasLyrics = false;
        QString lyricsLrc, lyricsPlain, mood, musicId, url, style, title, userId;
    };

    static constexpr std::chrono::seconds IndexCreateTimeout{15};
    static constexpr std::chrono::seconds IndexDeleteTimeout{10};

    // The song's catalogue id; throws Error.
    static QCoro::Task<QString> publishMusic(Song song);
    // Throws Error.
    static QCoro::Task<> unpublishMusic(QString bucketHint, QString globalId, QString musicId, QString userId);

    static QCoro::Task<QString> createMusicDocument(Song song);
    static QCoro::Task<> updateUserMusicDocument(QString bucketHint, QString globalId, QString musicId, QString userId);
    // The like, view and comment counts (0 when not numbers) and a share count when there is one.
    static platform::cloud::CloudMap carriedEngagementCounters(const platform::cloud::CloudMap &data);
    // Whether the index took the song; never throws.
    static QCoro::Task<bool> generateEmbedding(Song song);
    static QCoro::Task<> deleteEmbedding(QString globalId);
    // The path of the day document holding the song, the hinted one first.
    static QCoro::Task<std::optional<QString>> locateSong(QString bucketHint, QString musicId, QString userId);
    // The same search for the library's edits: nothing for an empty user or song id, and an
    // entry that is not a map is passed over.
    static QCoro::Task<std::optional<QString>> locateSongBucket(QString bucketHint, QString musicId, QString userId);

private:
    static QCoro::Task<std::optional<QString>> findSong(QString bucketHint, QString musicId, QString userId, bool skipMalformed);
};

} // namespace qh
