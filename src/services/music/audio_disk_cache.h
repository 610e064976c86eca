#pragma once
#include <QSet>
#include <QString>
#include <QUrl>
#include <qcorotask.h>

namespace qh {

// Songs heard before play from a file in audio_cache/ of the app's data folder, 400 MiB in all,
// the files played longest ago going first. A song not in the cache streams from its URL while a
// copy is downloaded beside it; the copy's file appears only once it is whole, so a cache file
// is always a complete song.
class AudioDiskCache {
public:
    AudioDiskCache() = delete;

    // What the player opens for a song: its cache file when there is one (marked as played
    // now), else the playable URL (a copy then starts, and a sweep). Never fails: the URL itself
    // when the cache cannot be used. The key is the song's stored url, so a new download URL
    // keeps the file.
    static QUrl sourceFor(const QString &playableUrl, const QString &key);
    // Trims the folder to the cap, oldest files first; a sweep asked for while one runs is dropped.
    static QCoro::Task<> sweep();
    static bool sweeping();
    // The lower-case hex SHA-1 of the key, then ".audio".
    static QString fileName(const QString &key);
    // <data>/audio_cache, made when missing; empty when it cannot be made.
    static QString cacheDir();
    // Whether a copy is being downloaded (tests wait for the copies to end).
    static bool copyingAny() { return !copying().isEmpty(); }

    static constexpr qint64 Cap = 419430400;

private:
    static QCoro::Task<> copy(QUrl url, QString file);
    static QSet<QString> &copying();
    static bool &sweepFlag();
};

} // namespace qh
