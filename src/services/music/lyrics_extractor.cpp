/*
 * Finds a song's lyrics by trying a map in memory, then a JSON entry on disk, then the tags of the
 * downloaded audio, and fills the quicker stores on the way back. One key, worked out from the
 * address first, indexes the map and names the disk file, so a song's storage path and its
 * download addresses share both. Bad disk data is thrown as an exception and caught where the
 * entry is read, which leads on to the download. Failures around the download end in the shared
 * empty value and are not stored.
 */
#include "services/music/lyrics_extractor.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/json.h"
#include "platform/media/id3_tags.h"
#include "platform/net/http.h"
#include "services/music/lyrics_parser.h"
#include "services/music/music_service.h"

namespace qh {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// A value of the wrong type in a disk entry.
struct BadEntry : std::runtime_error {
    BadEntry() : std::runtime_error("bad lyrics entry") {}
};

// Turns a failed type check into BadEntry, so the decoders need no error returns; one bad field
// rejects the whole entry.
void need(bool ok) {
    if (!ok) throw BadEntry();
}

LyricsWord wordOf(const Json &w) {
    need(w.is_object() && w.contains("t") && w["t"].is_number() && w.contains("w") && w["w"].is_string());
    return LyricsWord{std::chrono::duration_cast<microseconds>(milliseconds(w["t"].get<qint64>())), fromStd(w["w"].get<std::string>())};
}

QList<LyricsWord> wordsOf(const Json &entry, const char *key) {
    QList<LyricsWord> out;
    if (!entry.contains(key) || entry[key].is_null()) return out;
    need(entry[key].is_array());
    for (const Json &w : entry[key]) out.push_back(wordOf(w));
    return out;
}

std::optional<QString> optionalText(const Json &entry, const char *key) {
    if (!entry.contains(key) || entry[key].is_null()) return std::nullopt;
    need(entry[key].is_string());
    return fromStd(entry[key].get<std::string>());
}

// The disk entry's lyrics; none when the entry is to be deleted (no words); throws BadEntry.
LyricsDataPtr decodeEntry(const Json &entry, bool *deleteIt) {
    need(entry.is_object());
    // Only a JSON true counts as the marker that encodeEntry writes for a song without lyrics; the
    // other fields are then not read.
    if (entry.contains("empty") && entry["empty"] == true) return LyricsData::empty();
    auto data = std::make_shared<LyricsData>();
    data->allWords = wordsOf(entry, "allWords");
    if (data->allWords.isEmpty()) {
        *deleteIt = true;
        return nullptr;
    }
    if (entry.contains("lines") && !entry["lines"].is_null()) {
        need(entry["lines"].is_array());
        for (const Json &l : entry["lines"]) {
            need(l.is_object() && l.contains("t") && l["t"].is_number() && l.contains("l") && l["l"].is_string());
            data->lines.push_back(LyricsLine{std::chrono::duration_cast<microseconds>(milliseconds(l["t"].get<qint64>())),
                                             fromStd(l["l"].get<std::string>()), wordsOf(l, "words")});
        }
    }
    data->title = optionalText(entry, "title");
    data->artist = optionalText(entry, "artist");
    data->album = optionalText(entry, "album");
    return data;
}

Json wordJson(const LyricsWord &w) {
    Json out = Json::object();
    out["t"] = w.timestampMs();
    out["w"] = toStd(w.word);
    return out;
}

Json textOrNull(const std::optional<QString> &t) { return t ? Json(toStd(*t)) : Json(); }

// The lyrics text of the first tag that has one: USLT, else TXXX by its described names.
std::optional<QString> lyricsTextOf(const QByteArray &bytes) {
    const std::optional<platform::media::Id3v2Tag> tag = platform::media::readId3v2(bytes);
    if (!tag) return std::nullopt; // an ID3v1 tag carries no lyrics
    for (const platform::media::Id3Frame &frame : tag->frames)
        if (const auto lyrics = platform::media::unsyncedLyricsOf(frame); lyrics && !lyrics->text.trimmed().isEmpty())
            return lyrics->text;
    static const QString described[] = {QStringLiteral("lyrics"), QStringLiteral("Lyrics"), QStringLiteral("LYRICS"),
                                        QStringLiteral("UnsyncedLyrics")};
    // The names form the outer loop, so their order decides, not the frames' order: with a
    // "LYRICS" frame before a "lyrics" frame, the "lyrics" one is returned.
    for (const QString &name : described)
        for (const platform::media::Id3Frame &frame : tag->frames)
            if (const auto text = platform::media::userTextOf(frame); text && text->description == name) return text->value;
    return std::nullopt;
}

platform::cloud::CloudStorage *keyStorage() {
    platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
    return project ? &project->storage() : nullptr;
}

QString storageKeyOf(const QString &url) {
    if (url.startsWith(QLatin1String("music/"))) return url;
    platform::cloud::CloudStorage *storage = keyStorage();
    if (url.startsWith(QLatin1String("gs://"))) {
        if (!storage) return url;
        QString path = storage->refFromURL(url).fullPath();
        if (path.startsWith(u'/')) path.remove(0, 1);
        return path;
    }
    if (!url.startsWith(QLatin1String("http")) || !storage) return url;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) return url;
    const QString host = parsed.host();
    // Kept percent-encoded so that slashes inside the object name stay "%2F" and cannot be taken
    // for path separators when "/o/" is searched for below. The query is not part of the path, so
    // changing tokens drop out here.
    const QString path = parsed.path(QUrl::FullyEncoded);
    const QString downloadHost = storage->downloadBase().host();
    if (!downloadHost.isEmpty() && host.contains(downloadHost) && path.contains(QLatin1String("/o/"))) {
        QString object = QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(QLatin1String("/o/")) + 3).toUtf8());
        object = object.section(u'?', 0, 0);
        if (object.startsWith(u'/')) object.remove(0, 1);
        return object;
    }
    const QString objectHost = storage->objectHost();
    // The bucket name after its first dot: "songs.example.app" gives "example.app". A name without
    // a dot gives an empty text, which every segment would contain, hence the check below.
    const QString suffix = storage->bucket().section(u'.', 1);
    if (!objectHost.isEmpty() && host.contains(objectHost) && !suffix.isEmpty()) {
        const QStringList segments = path.split(u'/');
        for (qsizetype i = 0; i < segments.size(); ++i) {
            if (!segments[i].contains(suffix)) continue;
            // Everything after the bucket segment is the object: "/songs.example.app/music/a.mp3"
            // splits into "", "songs.example.app", "music" and "a.mp3", and the segments from
            // index 2 on join to "music/a.mp3".
            if (i + 1 < segments.size()) return QUrl::fromPercentEncoding(segments.mid(i + 1).join(u'/').toUtf8());
            break;
        }
    }
    return url;
}

} // namespace

// One map for the process, built on first use. It has no lock, so its users must stay on one
// thread.
QHash<QString, LyricsDataPtr> &LyricsExtractor::memory() {
    static QHash<QString, LyricsDataPtr> cache;
    return cache;
}

void LyricsExtractor::clearCache() { memory().clear(); }

QString LyricsExtractor::sanitizeFileName(const QString &text) {
    QString out = text;
    // Goes by UTF-16 unit and keeps ASCII letters only, so "music/Été.mp3" becomes
    // "music__t_.mp3". Replacing the slash keeps the entry a single file in the cache folder.
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        const bool kept = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '_' || u == '-';
        if (!kept) c = u'_';
    }
    return out;
}

QString LyricsExtractor::stableStoragePathFromUrlOrPath(const QString &url) {
    try {
        return storageKeyOf(url);
    } catch (const std::exception &) {
        return url;
    }
}

QString LyricsExtractor::lyricsCacheDir() {
    // Looked up on each use: the folder follows the data folder the app (or a test) points at.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/music_lyrics");
    QDir().mkpath(dir);
    return dir;
}

QByteArray LyricsExtractor::encodeEntry(const LyricsData &lyrics) {
    Json out = Json::object();
    if (!lyrics.hasLyrics()) {
        out["empty"] = true;
        return dumpJson(out);
    }
    out["title"] = textOrNull(lyrics.title);
    out["artist"] = textOrNull(lyrics.artist);
    out["album"] = textOrNull(lyrics.album);
    Json lines = Json::array();
    for (const LyricsLine &l : lyrics.lines) {
        Json line = Json::object();
        // Microseconds to whole milliseconds, as timestampMs does for words: 65430000 becomes
        // 65430, and decodeEntry converts back.
        line["t"] = qint64(l.timestamp.count() / 1000);
        line["l"] = toStd(l.text);
        Json words = Json::array();
        for (const LyricsWord &w : l.words) words.push_back(wordJson(w));
        line["words"] = std::move(words);
        lines.push_back(std::move(line));
    }
    out["lines"] = std::move(lines);
    Json words = Json::array();
    for (const LyricsWord &w : lyrics.allWords) words.push_back(wordJson(w));
    out["allWords"] = std::move(words);
    return dumpJson(out);
}

LyricsDataPtr LyricsExtractor::extractLyricsFromBytes(const QByteArray &bytes) {
    try {
        const std::optional<QString> text = lyricsTextOf(bytes);
        if (!text || text->trimmed().isEmpty()) return LyricsData::empty();
        LyricsDataPtr parsed = LyricsParser::parseAny(*text);
        // Text that yields no line or word, say only a title, counts as no lyrics. The result is
        // never null, so extractLyrics can dereference it.
        return parsed && parsed->hasLyrics() ? parsed : LyricsData::empty();
    } catch (const std::exception &) {
        return LyricsData::empty();
    }
}

// The address is taken by value because the coroutine may suspend, and a reference to the caller's
// string could be gone by the time it resumes.
QCoro::Task<LyricsDataPtr> LyricsExtractor::extractLyrics(QString url) {
    const QString key = stableStoragePathFromUrlOrPath(url);
    if (const auto it = memory().constFind(key); it != memory().constEnd()) {
        LyricsDataPtr held = *it;
        co_return held;
    }

    const QString file = lyricsCacheDir() + u'/' + lyricsFileNameForKey(key);
    if (QFile::exists(file)) {
        try {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly)) throw BadEntry();
            const Json entry = parseJson(in.readAll());
            in.close();
            if (entry.is_discarded()) throw BadEntry();
            bool deleteIt = false;
            LyricsDataPtr stored = decodeEntry(entry, &deleteIt);
            // An entry to be deleted has a null result, which must not reach the map or the
            // caller; control falls through to the download.
            if (deleteIt) QFile::remove(file);
            else {
                memory().insert(key, stored);
                co_return stored;
            }
        } catch (const std::exception &) {
            // Unreadable: download again; the file stays until it is overwritten.
        }
    }

    try {
        auto resolving = MusicService::ensurePlayableUrl(url);
        const QString playable = co_await std::move(resolving);
        const QUrl address(playable, QUrl::StrictMode);
        if (!address.isValid() || address.scheme().isEmpty()) co_return LyricsData::empty();
        auto fetching = platform::net::get(address, DownloadLimit);
        const platform::net::Response response = co_await std::move(fetching);
        // Returning before the insert leaves nothing remembered, so the next call tries again.
        // Only status 200 counts, since an error body could otherwise be stored as a song without
        // lyrics.
        if (!response.ok() || response.status != 200) co_return LyricsData::empty();
        LyricsDataPtr found = extractLyricsFromBytes(response.body);
        memory().insert(key, found);
        QFile out(file);
        // A file that cannot be opened is passed over, since the lyrics are already in memory and
        // are still returned; truncating replaces an unreadable entry left by the read above.
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(encodeEntry(*found));
        co_return found;
    } catch (const std::exception &) {
    }
    co_return LyricsData::empty();
}

} // namespace qh
