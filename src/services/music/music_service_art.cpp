// MusicService's embedded cover art: the picture frame of a song's ID3v2 tag, found in as little
// of the file as holds the whole tag.
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <deque>
#include "platform/async/shared_task.h"
#include "platform/async/when_all.h"
#include "platform/media/audio_metadata.h"
#include "platform/net/http.h"
#include "services/music/lyrics_extractor.h"
#include "services/music/music_service.h"

namespace qh {

namespace {

using Art = std::optional<QByteArray>;

// A syncsafe number carries seven bits per byte, so the top bit of each of the four is masked off:
// the bytes 00 00 02 01 give 2 * 128 + 1 = 257. There is no bounds check here, so callers must
// first make sure that four bytes exist at the offset.
quint32 syncsafeAt(const QByteArray &b, qsizetype at) {
    return (quint32(uchar(b[at]) & 0x7F) << 21) | (quint32(uchar(b[at + 1]) & 0x7F) << 14) |
           (quint32(uchar(b[at + 2]) & 0x7F) << 7) | quint32(uchar(b[at + 3]) & 0x7F);
}

QString artFile(const QString &key) { return MusicService::artCacheDir() + u'/' + MusicService::artFileNameForKey(key); }

// An empty file counts as no file, so a cover that was created but never filled is fetched again
// instead of being returned as a picture of zero bytes.
Art readArtFile(const QString &key) {
    QFile in(artFile(key));
    if (!in.exists() || !in.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = in.readAll();
    if (bytes.isEmpty()) return std::nullopt;
    return bytes;
}

// Asks for the start of the file in ranges and falls back to the whole file. No picture, an
// unusable address and a thrown std::exception all end as nullopt, so the caller can't tell them
// apart.
QCoro::Task<Art> fetchEmbeddedArtInternal(QString url) {
    try {
        auto resolving = MusicService::ensurePlayableUrl(url);
        const QString playable = co_await std::move(resolving);
        const QUrl address(playable, QUrl::StrictMode);
        if (!address.isValid() || address.scheme().isEmpty()) co_return std::nullopt;
        for (const qint64 end : MusicService::ArtRangeEnds) {
            // HTTP byte ranges include their last byte, hence the minus one: an end of 1000 asks
            // for bytes 0-999, exactly 1000 bytes.
            const platform::net::Headers range{{"Range", "bytes=0-" + QByteArray::number(end - 1)}};
            auto asking = platform::net::get(address, MusicService::ArtRangeLimit, range);
            const platform::net::Response head = co_await std::move(asking);
            // A failed or oddly answered range moves on to the next one; after the last, the
            // request without a range still gets its turn.
            if (!head.ok() || (head.status != 206 && head.status != 200)) continue;
            Art art = MusicService::parseTagFromBytes(head.body);
            if (art) co_return art;
            // The server sent the whole file: there is nothing more to ask for.
            if (head.status == 200) co_return std::nullopt;
        }
        auto asking = platform::net::get(address, MusicService::ArtWholeFileLimit);
        const platform::net::Response whole = co_await std::move(asking);
        if (!whole.ok() || whole.status != 200) co_return std::nullopt;
        Art art = MusicService::parseTagFromBytes(whole.body);
        co_return art;
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

// Shared by the workers of one prefetch: the songs still to do, and the pictures found so far by
// artKeyOf.
struct PrefetchQueue {
    std::deque<MusicTrack> tracks;
    QHash<QString, QByteArray> found;
};

QCoro::Task<bool> prefetchWorker(std::shared_ptr<PrefetchQueue> queue) {
    while (!queue->tracks.empty()) {
        const MusicTrack track = queue->tracks.front();
        // The song leaves the queue before the first co_await, so a worker resumed while this one
        // waits takes the next song and not the same one.
        queue->tracks.pop_front();
        const QString key = MusicService::artKeyOf(track);
        if (const std::optional<QByteArray> held = MusicService::artFromMemory(key)) {
            queue->found.insert(key, *held);
            continue;
        }
        // The catch sits inside the loop, so a song that fails costs only its own picture and the
        // worker goes on with the rest.
        try {
            auto fetching = MusicService::fetchEmbeddedArtLazy(track.url);
            const Art art = co_await std::move(fetching);
            if (art) queue->found.insert(key, *art);
        } catch (const std::exception &) {
        }
    }
    co_return true;
}

} // namespace

// The download behind one in-flight entry: keeps what it finds and always clears the entry.
QCoro::Task<std::optional<QByteArray>> MusicService::fetchAndKeepArt(QString url, QString key) {
    auto fetching = fetchEmbeddedArtInternal(url);
    // A std::exception in the download has already become nullopt inside the callee, so the erase
    // below is reached after a failure too.
    Art art = co_await std::move(fetching);
    MusicService &s = MusicService::instance();
    if (art) {
        s._artMemoryCache.insert(key, *art);
        ++s._artMemoryRevision;
        QFile out(artFile(key));
        // A failed open or write is not reported: the picture is still in memory and still
        // returned, and just the copy on disk is missing.
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(*art);
    }
    // Erased after the memory cache is filled, with no suspension between, so a later caller finds
    // the picture there. After a fruitless download nothing is kept, and the next request starts a
    // new one.
    s._inFlightArt.erase(key);
    co_return art;
}


QString MusicService::artKeyOf(const MusicTrack &track) {
    return LyricsExtractor::stableStoragePathFromUrlOrPath(track.path.isEmpty() ? track.url : track.path);
}

std::optional<QByteArray> MusicService::artFromMemory(const QString &key) {
    const MusicService &s = instance();
    if (const auto it = s._artMemoryCache.constFind(key); it != s._artMemoryCache.constEnd()) return *it;
    return std::nullopt;
}

quint64 MusicService::artMemoryRevision() { return instance()._artMemoryRevision; }

QString MusicService::artFileNameForKey(const QString &key) { return LyricsExtractor::sanitizeFileName(key) + QStringLiteral(".art"); }

QString MusicService::artCacheDir() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/music_album_art");
    // QFile creates no directories, so the folder is made on each call, before artFile hands out a
    // path in it.
    QDir().mkpath(dir);
    return dir;
}

// Looks in memory, then on disk, and doesn't touch the network. A disk hit is copied into memory,
// so the next lookup needs no file read.
QCoro::Task<std::optional<QByteArray>> MusicService::getEmbeddedArtFromCacheOnly(QString url) {
    const QString key = LyricsExtractor::stableStoragePathFromUrlOrPath(url);
    if (Art held = artFromMemory(key)) co_return held;
    Art disk = readArtFile(key);
    if (disk) {
        instance()._artMemoryCache.insert(key, *disk);
        ++instance()._artMemoryRevision;
    }
    co_return disk;
}

// Tries memory, a download already running for the key, the disk and then a new download, so
// callers wanting the same cover share one transfer.
QCoro::Task<std::optional<QByteArray>> MusicService::fetchEmbeddedArtLazy(QString url) {
    const QString key = LyricsExtractor::stableStoragePathFromUrlOrPath(url);
    if (Art held = artFromMemory(key)) co_return held;
    MusicService &s = instance();
    std::shared_ptr<platform::SharedTask<Art>> flight;
    if (const auto it = s._inFlightArt.find(key); it != s._inFlightArt.end()) {
        flight = it->second;
    } else {
        if (Art disk = readArtFile(key)) {
            s._artMemoryCache.insert(key, *disk);
            ++s._artMemoryRevision;
            co_return disk;
        }
        flight = std::make_shared<platform::SharedTask<Art>>();
        // Registered before the task runs, because fetchAndKeepArt erases the entry when it ends;
        // added afterwards, a download that finished at once would leave a stale entry. The local
        // pointer keeps the shared task alive once the map has let go of it.
        s._inFlightArt[key] = flight;
    }
    auto joining = flight->run([url, key] { return fetchAndKeepArt(url, key); });
    Art art = co_await std::move(joining);
    co_return art;
}

// Covers songs with neither artwork bytes nor an artwork address. Songs without a picture are
// simply absent from the result.
QCoro::Task<QHash<QString, QByteArray>> MusicService::prefetchEmbeddedArt(QList<MusicTrack> tracks) {
    auto queue = std::make_shared<PrefetchQueue>();
    for (MusicTrack &t : tracks)
        if (t.artworkBytes.isEmpty() && t.artworkUrl.value_or(QString()).isEmpty()) queue->tracks.push_back(std::move(t));
    if (queue->tracks.empty()) co_return QHash<QString, QByteArray>();
    std::vector<QCoro::Task<bool>> workers;
    // Each worker awaits one fetch at a time, so ArtPrefetchWorkers bounds the parallel fetches.
    // With fewer songs than workers, the spare ones find the queue empty and finish.
    for (int i = 0; i < ArtPrefetchWorkers; ++i) workers.push_back(prefetchWorker(queue));
    auto all = platform::whenAll(std::move(workers));
    co_await std::move(all);
    QHash<QString, QByteArray> found = queue->found;
    co_return found;
}

std::optional<QByteArray> MusicService::parseTagFromBytes(const QByteArray &bytes) {
    try {
        if (Art art = extractID3v2Picture(bytes)) return art;
    } catch (const std::exception &) {
    }
    // The frame walk skips no extended header and undoes no unsynchronisation; the tag reader does.
    // Read as an MP3 file, bytes without a leading tag hold no picture it could find.
    if (!bytes.startsWith("ID3")) return std::nullopt;
    const auto tags = platform::media::readAudioMetadataOfBytes(bytes);
    if (!tags || tags->picture.isEmpty()) return std::nullopt;
    return tags->picture;
}

std::optional<QByteArray> MusicService::extractID3v2Picture(const QByteArray &bytes) {
    const qsizetype n = bytes.size();
    if (n < 10 || !bytes.startsWith("ID3")) return std::nullopt;
    const int major = uchar(bytes[3]);
    // The size leaves out the ten header bytes, hence the + 10 below: a tag size of 257 needs 267
    // bytes at hand.
    const qint64 tagSize = syncsafeAt(bytes, 6);
    // The whole tag must be at hand: a bigger range is asked for otherwise.
    if (n < tagSize + 10) return std::nullopt;
    qint64 offset = 10;
    // More than ten bytes must remain, which keeps the header reads below, up to offset + 7,
    // inside the buffer.
    while (offset + 10 < tagSize + 10 && offset + 10 < n) {
        const int idLength = major < 3 ? 3 : 4;
        QByteArray id = bytes.mid(offset, idLength);
        id.replace('\0', QByteArray());
        if (id.isEmpty()) return std::nullopt; // padding
        qint64 headerLength = 10, frameSize = 0;
        if (major < 3) {
            headerLength = 6;
            frameSize = (qint64(uchar(bytes[offset + 3])) << 16) | (qint64(uchar(bytes[offset + 4])) << 8) | qint64(uchar(bytes[offset + 5]));
        } else if (major == 4) {
            // Version 4 writes frame sizes syncsafe, version 3 as plain big-endian: 00 00 02 01 is
            // 257 here but 513 in the branch below.
            frameSize = syncsafeAt(bytes, offset + 4);
        } else {
            frameSize = (qint64(uchar(bytes[offset + 4])) << 24) | (qint64(uchar(bytes[offset + 5])) << 16) |
                        (qint64(uchar(bytes[offset + 6])) << 8) | qint64(uchar(bytes[offset + 7]));
        }
        // Moves on by at least the header length, even for a frame of size zero, so the walk ends.
        // A picture frame that is cut short or rejected doesn't stop it from trying a later one.
        const qint64 next = offset + headerLength + frameSize;
        if ((id == "APIC" || id == "PIC") && frameSize > 0 && next <= n)
            if (auto picture = parseAPICFrame(bytes.mid(offset + headerLength, frameSize), id == "PIC")) return picture;
        offset = next;
    }
    return std::nullopt;
}

std::optional<QByteArray> MusicService::parseAPICFrame(const QByteArray &body, bool threeLetterFrame) {
    const qsizetype length = body.size();
    if (length == 0) return std::nullopt;
    qsizetype typeAt = 0;
    if (threeLetterFrame) {
        if (length < 4) return std::nullopt;
        // Byte 0 is the encoding and bytes 1 to 3 the image format, so the picture type sits at 4.
        typeAt = 4;
    } else {
        // The MIME text ends at a zero byte: "image/png" fills 1 to 9, the zero is at 10, the type
        // at 11 and the description starts at 12. Without a zero, typeAt lands past the end and
        // the frame is refused.
        const qsizetype zero = body.indexOf('\0', 1);
        typeAt = (zero < 0 ? length : zero) + 1;
    }
    if (typeAt >= length) return std::nullopt;
    const qsizetype d = typeAt + 1;
    const uchar encoding = uchar(body[0]);
    // Kept for an encoding byte other than 0 to 3: the data is then taken to start right after the
    // picture type.
    qsizetype dataAt = d;
    if (encoding == 1 || encoding == 2) {
        dataAt = length;
        // UTF-16 text ends in a zero pair, searched in steps of two from its start. For "A" as 41
        // 00 00 00, a bytewise search would match one byte early, across two characters.
        for (qsizetype i = d; i + 1 < length; i += 2)
            if (body[i] == '\0' && body[i + 1] == '\0') {
                dataAt = i + 2;
                break;
            }
    } else if (encoding == 0 || encoding == 3) {
        const qsizetype zero = body.indexOf('\0', d);
        dataAt = zero < 0 ? length : zero + 1;
    }
    if (dataAt >= length) return std::nullopt;
    QByteArray picture = body.mid(dataAt);
    const bool jpeg = picture.startsWith("\xFF\xD8");
    const bool png = picture.startsWith("\x89PNG");
    // A JPEG or PNG signature is enough from five bytes on; data of an unknown kind must exceed
    // 1000 bytes to pass as a picture.
    if (picture.size() >= 5 && (jpeg || png)) return picture;
    if (picture.size() > 1000) return picture;
    return std::nullopt;
}

} // namespace qh
