#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// A song wherever it shows: library rows, placeholders of songs being made, the player's
// queue. Immutable in use: changes go through copyWith, which can set but never clear.
struct MusicTrack {
    using Text = std::optional<QString>;
    using Int = std::optional<qint64>;
    using Time = std::optional<platform::Timestamp>;

    QString name, url, path;
    Int size;
    Text contentType;
    Time createdAt, updatedAt;
    Text artworkUrl;
    QByteArray artworkBytes;  // in memory only: never written out
    Text title, rawArtist, avatarId, rawAvatarName, creatorId, mood, style, genre, energy;
    QStringList tags;
    Int durationMs;
    Text executionId;
    Int trackIndex;
    Text type, musicId;
    Int playCount;
    Time lastPlayed;
    Text status, stage, stageLabel;
    Int etaSeconds;
    Text errorMessage, prompt, lyricsLrc, lyricsPlain, lyricsJson;
    bool hasLyrics = false;
    bool hasWordLyrics = false;
    Text styleTags, videoUrl;
    bool isPublished = false;
    Text globalMusicId;
    Time publishedAt;
    Text documentId;  // the day bucket it was read from; never written out

    // The 24 fields copyWith may set; an absent one keeps the current value.
    struct Changes {
        Text artist, artworkUrl, avatarId, avatarName;
        Time createdAt;
        Text executionId, globalMusicId;
        std::optional<bool> hasLyrics, isPublished;
        Time lastPlayed;
        Text lyricsJson, lyricsLrc, lyricsPlain, mood, name, path;
        Int playCount;
        Time publishedAt;
        Text status, style, title;
        Int trackIndex;
        Time updatedAt;
        Text url;
    };

    // A failed fromJson: a missing address or a strictly typed key of another kind.
    class FormatError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    bool isGenerating() const { return status == QLatin1String("generating"); }
    bool isFailed() const { return status == QLatin1String("failed"); }
    bool isReady() const { return !isGenerating() && !isFailed() && !url.isEmpty(); }
    // Generating for strictly more than 30 minutes since createdAt.
    bool isStalled() const;
    bool isUnfinished() const { return isFailed() || isStalled(); }
    // The live name of the avatar, else the stored one.
    Text avatarName() const;
    // The stored artist, unless it only repeats the avatar's stored name or is the app's own
    // stand-in: then the avatar's current name.
    Text artist() const;
    // The artist written for a song no avatar's name was known for.
    static inline const QString StandInArtist = QStringLiteral("Quarnhold");

    MusicTrack copyWith(const Changes &changes) const;
    Json toJson() const;
    // Throws FormatError.
    static MusicTrack fromJson(const Json &map);

    // Repairs UTF-8 text that was read as Windows-1252 or Latin-1.
    static Text sanitizeText(const Text &text);
};

} // namespace qh
