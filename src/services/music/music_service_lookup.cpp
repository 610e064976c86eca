// Songs by id outside the library's own lists: the public catalogue and the word-timed lyrics.
#include "services/music/music_service.h"

#include <QDebug>
#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_snapshot.h"
#include "services/avatar/live_avatar_names.h"

namespace qh {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;

// Thrown by catalogueText and caught as a std::exception in getPublishedTrackById, so one field of
// the wrong kind makes the whole lookup return nothing.
struct CatalogueFormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Folds a missing field and a null one into nullptr, so callers have one case of absence to
// handle.
const CloudValue *presentValue(const CloudMap &m, const char *key) {
    const CloudValue *v = m.find(QString::fromLatin1(key));
    return v && !v->isNull() ? v : nullptr;
}

// A text field; a value of another kind fails the whole read.
std::optional<QString> catalogueText(const CloudMap &m, const char *key) {
    const CloudValue *v = presentValue(m, key);
    if (!v) return std::nullopt;
    if (v->type() != CloudValue::Type::String) throw CatalogueFormatError(std::string("\"") + key + "\" is not a text");
    return v->toString();
}

// The first key that is present wins, even with an empty text: an empty "artworkUrl" hides a
// filled "image_url". Later keys are then not read, so a wrong kind there doesn't throw.
std::optional<QString> firstCatalogueText(const CloudMap &m, std::initializer_list<const char *> keys) {
    for (const char *key : keys)
        if (std::optional<QString> t = catalogueText(m, key)) return t;
    return std::nullopt;
}

// Builds the track from one catalogue document. The caller has already checked that audio isn't
// blank and has loaded the avatar's name.
MusicTrack catalogueTrack(const QString &id, const CloudMap &m, const QString &audio) {
    const auto repaired = [&](const char *key) { return MusicTrack::sanitizeText(catalogueText(m, key)); };
    MusicTrack t;
    t.title = repaired("title");
    t.name = t.title.value_or(QStringLiteral("Untitled Track"));
    // With both fields the same, artKeyOf and fetchEmbeddedArtLazy arrive at the same cover key
    // for such a song.
    t.url = t.path = audio;
    t.createdAt = MusicService::toDateTime(presentValue(m, "createdAt"));
    t.updatedAt = MusicService::toDateTime(presentValue(m, "updatedAt"));
    t.artworkUrl = firstCatalogueText(m, {"artworkUrl", "image_url", "artwork_url"});
    t.rawArtist = repaired("artist");
    t.avatarId = catalogueText(m, "avatarId");
    t.rawAvatarName = repaired("avatarName");
    t.creatorId = catalogueText(m, "creatorId");
    t.mood = repaired("mood");
    t.style = repaired("style");
    t.genre = repaired("genre");
    t.energy = repaired("energy");
    // A numeric tag is turned into text, so 80 becomes "80". A tags field that isn't an array
    // leaves the list empty and doesn't fail the read.
    if (const CloudValue *tags = presentValue(m, "tags"); tags && tags->isArray())
        for (const CloudValue &tag : tags->toArray()) t.tags << (tag.isNumber() ? QString::number(tag.toDouble()) : tag.toString());
    // "durationMs" wins when present, through toInt; otherwise "duration" goes through
    // toDurationMs.
    t.durationMs = presentValue(m, "durationMs") ? MusicService::toInt(presentValue(m, "durationMs"))
                                            : MusicService::toDurationMs(presentValue(m, "duration"));
    t.type = catalogueText(m, "type").value_or(QStringLiteral("music"));
    t.musicId = id;
    t.playCount = MusicService::toInt(presentValue(m, "viewCount"));
    t.status = QStringLiteral("completed");
    t.lyricsLrc = firstCatalogueText(m, {"lyricsLrc", "lyrics_lrc"});
    t.lyricsPlain = firstCatalogueText(m, {"lyricsPlain", "lyrics_plain"});
    t.lyricsJson = firstCatalogueText(m, {"lyricsJson", "lyrics_json"});
    // A lyrics field may be present but empty, so presence alone doesn't count as having lyrics.
    const auto filled = [](const std::optional<QString> &x) { return x && !x->isEmpty(); };
    t.hasLyrics = filled(t.lyricsLrc) || filled(t.lyricsPlain) || filled(t.lyricsJson);
    t.hasWordLyrics = false;
    t.videoUrl = catalogueText(m, "videoUrl");
    t.isPublished = true;
    t.globalMusicId = id;
    // Needs createdAt to be set already, as it stands in for a missing publication time.
    t.publishedAt = presentValue(m, "publishedAt") ? MusicService::toDateTime(presentValue(m, "publishedAt")) : t.createdAt;
    t.documentId = id;
    return t;
}

} // namespace

// Gives nullopt for an empty id, no database, no document, a private song or one without audio.
// Errors end the same way, but are logged.
QCoro::Task<std::optional<MusicTrack>> MusicService::getPublishedTrackById(QString id) {
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db || id.isEmpty()) co_return std::nullopt;
        auto reading = db->collection(QStringLiteral("music")).doc(id).get();
        const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
        if (!doc.exists()) co_return std::nullopt;
        const CloudMap data = doc.data();
        // Checked before the other fields are read, so a private song yields nothing even if the
        // rest is malformed. A missing or null flag counts as not private.
        if (const CloudValue *isPrivate = presentValue(data, "mediaPrivate"); isPrivate && isPrivate->toBool()) co_return std::nullopt;
        const QString audio = firstCatalogueText(data, {"musicUrl", "music_url"}).value_or(QString());
        if (audio.trimmed().isEmpty()) co_return std::nullopt;
        // The name is loaded before the track is built. An exception here reaches the outer catch
        // and loses the whole track, whereas listUserMusic catches it and keeps its tracks.
        if (const std::optional<QString> avatarId = catalogueText(data, "avatarId"); avatarId && !avatarId->isEmpty()) {
            auto loading = LiveAvatarNames::load(QStringList{*avatarId});
            co_await std::move(loading);
        }
        MusicTrack track = catalogueTrack(id, data, audio);
        co_return track;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("getPublishedTrackById failed: ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

// Reads the lyrics document stored under the given user. Each failure gives nullopt, and a thrown
// std::exception is swallowed without a log line.
QCoro::Task<std::optional<QString>> MusicService::fetchWordLyrics(QString uid, QString musicId) {
    try {
        platform::cloud::CloudDb *db = AppCloud::db();
        if (!db || uid.isEmpty() || musicId.isEmpty()) co_return std::nullopt;
        auto reading =
            db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("music_lyrics")).doc(musicId).get();
        const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
        if (!doc.exists()) co_return std::nullopt;
        const CloudValue *v = doc.data().find(QStringLiteral("lyrics_json"));
        // A value of another kind counts as no lyrics here; it doesn't throw as catalogueText
        // would.
        if (!v || v->type() != CloudValue::Type::String) co_return std::nullopt;
        const QString text = v->toString();
        // Two characters or fewer can be no more than an empty JSON shell such as "[]" or "{}", so
        // they count as no lyrics.
        if (text.trimmed().size() <= 2) co_return std::nullopt;
        co_return text;
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

} // namespace qh
