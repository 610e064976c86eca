#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <chrono>
#include <qcorotask.h>
#include "services/music/lyrics_data.h"

namespace qh {

// The lyrics embedded in a song's MP3 (its USLT frame, else a TXXX frame described "lyrics",
// "Lyrics", "LYRICS" or "UnsyncedLyrics"), kept in memory for the process and on disk under
// music_lyrics/ in the app's documents folder. A file found to have no lyrics is remembered
// too, so it is downloaded once; a failed download is not, so it is tried again.
class LyricsExtractor {
public:
    LyricsExtractor() = delete;

    // Never fails: the empty value when there are no lyrics or anything goes wrong.
    static QCoro::Task<LyricsDataPtr> extractLyrics(QString url);
    // Empties the memory cache; the disk files stay.
    static void clearCache();

    // The lyrics text of an MP3's tags, parsed; the empty value when there is none.
    static LyricsDataPtr extractLyricsFromBytes(const QByteArray &bytes);
    // One key for a song's storage path, its gs:// address and its download URLs (whose tokens
    // change); any other address is its own key.
    static QString stableStoragePathFromUrlOrPath(const QString &url);
    // Letters, digits, ".", "_" and "-" stay; every other character becomes "_".
    static QString sanitizeFileName(const QString &text);
    static QString lyricsFileNameForKey(const QString &key) { return sanitizeFileName(key) + QStringLiteral(".lrcjson"); }
    // <documents>/music_lyrics, made when missing.
    static QString lyricsCacheDir();

    // Lyrics to the disk entry and back (the empty value writes the empty marker).
    static QByteArray encodeEntry(const LyricsData &lyrics);
    static constexpr std::chrono::seconds DownloadLimit{30};

private:
    static QHash<QString, LyricsDataPtr> &memory();
};

} // namespace qh
