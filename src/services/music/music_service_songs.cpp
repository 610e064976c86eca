// The day buckets of MusicService: the reader every song list goes through, and play counts.
#include <QDebug>
#include <cmath>
#include <unordered_map>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/cloud/db/field_path.h"
#include "platform/cloud/db/query_snapshot.h"
#include "platform/cloud/db/transaction.h"
#include "platform/time/clock.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/text/text_forms.h"
#include "services/music/music_service.h"

namespace qh {

namespace {

using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using Type = CloudValue::Type;
using BucketFormatError = MusicService::BucketFormatError;

// The keys are literals: each is made a QString once, not on every lookup.
const QString &keyText(const char *key) {
    // The map is keyed by the literal's address, not its characters, so a key must live as long as
    // the program. The returned reference stays valid as the map grows, because unordered_map does
    // not move its elements on a rehash.
    static std::unordered_map<const char *, QString> made;
    auto it = made.find(key);
    if (it == made.end()) it = made.emplace(key, QString::fromLatin1(key)).first;
    return it->second;
}

// Null counts as absent everywhere.
const CloudValue *presentIn(const CloudMap &m, const char *key) {
    const CloudValue *v = m.find(keyText(key));
    return v && !v->isNull() ? v : nullptr;
}

// A missing or null key gives no text, but a value of another type throws. Nothing in trackOf or
// parseSongsArraySync catches that, so one mistyped field ends the parse of the whole bucket.
MusicTrack::Text textOf(const CloudMap &m, const char *key) {
    const CloudValue *v = presentIn(m, key);
    if (!v) return std::nullopt;
    if (v->type() != Type::String) throw BucketFormatError(std::string("\"") + key + "\" is not a text");
    return v->toString();
}

// The first key that is present decides, even when its text is empty. A present value of another
// type throws instead of passing the turn to the next key.
MusicTrack::Text firstTextOf(const CloudMap &m, std::initializer_list<const char *> keys) {
    for (const char *key : keys)
        if (presentIn(m, key)) return textOf(m, key);
    return std::nullopt;
}

MusicTrack::Text clean(MusicTrack::Text t) { return MusicTrack::sanitizeText(t); }

// Reads an optional sign and then decimal or 0x digits: " -0x1F " gives -31. Empty text, a lone
// sign, "3.5" and a number too large for qint64 give nothing.
std::optional<qint64> intOfText(QString s) {
    s = s.trimmed();
    bool negative = false;
    if (s.startsWith(u'+') || s.startsWith(u'-')) {
        negative = s.startsWith(u'-');
        s = s.mid(1);
    }
    bool ok = false;
    qint64 n = 0;
    if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = s.mid(2);
        // The digits are tested before the conversion because toLongLong would itself accept
        // spaces or a second sign, so "0x 1F" or "0x-5" would otherwise pass.
        if (!digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return isxdigit(c.toLatin1()) && c.unicode() < 128; }))
            n = digits.toLongLong(&ok, 16);
    } else if (!s.isEmpty() && std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        n = s.toLongLong(&ok, 10);
    }
    if (!ok) return std::nullopt;
    return negative ? -n : n;
}

// Cuts toward zero: 2.9 gives 2 and -2.9 gives -2. The bound lies just under the qint64 maximum of
// about 9.223e18, since casting a larger double is undefined.
std::optional<qint64> truncated(double d) {
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
    return static_cast<qint64>(std::trunc(d));
}

// Up to 10000 a whole number is taken as seconds, above that as milliseconds already: 180 becomes
// 180000, while 185000 stays as it is.
std::optional<qint64> secondsToMs(qint64 n) { return n <= 10000 ? n * 1000 : n; }
std::optional<qint64> realSecondsToMs(double x) {
    if (!std::isfinite(x) || std::fabs(x) >= 9.2e15) return std::nullopt;
    return static_cast<qint64>(std::llround(x * 1000));  // halves away from zero
}

// "Generating Track 2..." for a row without a title or audio; else the audio's file name.
QString nameOf(const CloudMap &entry, const MusicTrack::Text &title, const QString &url, int position) {
    // A title of blanks counts as no title; a usable one is returned untrimmed.
    if (title && !title->trimmed().isEmpty()) return *title;
    if (url.isEmpty()) {
        QString number = QString::number(position);
        // A stored track_index replaces the position unchanged, so an index of 0 reads "Generating
        // Track 0..." although positions start at 1. The type check throws only for rows that get
        // this far, without title and audio.
        if (const CloudValue *index = presentIn(entry, "track_index")) {
            if (index->type() != Type::Integer) throw BucketFormatError("\"track_index\" is not an integer");
            number = QString::number(index->toInt());
        }
        return QStringLiteral("Generating Track ") + number + QStringLiteral("...");
    }
    // Takes the part after the last slash, drops the last extension and turns separators into
    // spaces: "a/night_drive-2.mp3" becomes "night drive 2".
    QString last = url.section(u'/', -1);
    if (const qsizetype dot = last.lastIndexOf(u'.'); dot >= 0) last.truncate(dot);
    return last.replace(u'_', u' ').replace(u'-', u' ');
}

// Builds the full track for a list. Texts go through textOf and throw on a wrong type, while
// numbers and dates that cannot be read are left unset. Prose fields are passed through clean;
// ids, URLs and lyrics_json are kept as stored.
MusicTrack trackOf(const CloudMap &entry, int position, const QString &documentId) {
    const MusicTrack::Text status = textOf(entry, "status");
    const QString url = textOf(entry, "music_url").value_or(QString());
    MusicTrack t;
    const MusicTrack::Text title = textOf(entry, "title");
    t.name = MusicTrack::sanitizeText(nameOf(entry, title, url, position)).value_or(QString());
    t.url = t.path = url;
    t.contentType = QStringLiteral("audio/mpeg");
    t.createdAt = MusicService::toDateTime(presentIn(entry, "created_at"));
    t.updatedAt = MusicService::toDateTime(presentIn(entry, "updated_at"));
    t.artworkUrl = firstTextOf(entry, {"image_url", "cover_url", "artwork_url", "thumbnail_url"});
    // "image" comes last and outside firstTextOf because a value there that is not a text is
    // ignored instead of throwing.
    if (!t.artworkUrl)
        if (const CloudValue *image = presentIn(entry, "image"); image && image->type() == Type::String) t.artworkUrl = image->toString();
    t.title = clean(title);
    t.rawArtist = clean(textOf(entry, "artist"));
    t.avatarId = firstTextOf(entry, {"avatar_id", "avatarId"});
    t.rawAvatarName = clean(firstTextOf(entry, {"avatar_name", "avatarName"}));
    t.creatorId = firstTextOf(entry, {"creator_id", "creatorId"});
    t.mood = clean(textOf(entry, "mood"));
    t.style = clean(textOf(entry, "style"));
    t.genre = clean(textOf(entry, "genre"));
    t.energy = clean(textOf(entry, "energy"));
    // The result has one tag per list element: a null becomes the word "null", and another value
    // that is not a text becomes its debug string.
    if (const CloudValue *tags = presentIn(entry, "tags")) {
        if (!tags->isArray()) throw BucketFormatError("\"tags\" is not a list");
        for (const CloudValue &tag : tags->toArray())
            t.tags << (tag.type() == Type::String ? tag.toString() : tag.isNull() ? QStringLiteral("null") : tag.debugString());
    }
    t.durationMs = MusicService::toDurationMs(presentIn(entry, "duration"));
    t.executionId = textOf(entry, "execution_id");
    // A track_index of another type is ignored here, unlike in nameOf, so a titled or playable row
    // survives it.
    if (const CloudValue *index = presentIn(entry, "track_index"); index && index->type() == Type::Integer) t.trackIndex = index->toInt();
    t.type = textOf(entry, "type");
    t.musicId = textOf(entry, "music_id");
    // A row without a readable count gets 0, not an unset value. The first key that converts wins,
    // a stored 0 included: "abc" under play_count with 7 under view_count gives 7.
    t.playCount = 0;
    for (const char *key : {"play_count", "playCount", "view_count", "viewCount"})
        if (const auto n = MusicService::toInt(presentIn(entry, key))) {
            t.playCount = n;
            break;
        }
    t.lastPlayed = MusicService::toDateTime(presentIn(entry, "last_played"));
    // The second spelling is tried also when last_played is present but cannot be read as a date.
    if (!t.lastPlayed) t.lastPlayed = MusicService::toDateTime(presentIn(entry, "lastPlayed"));
    t.status = status;
    t.stage = textOf(entry, "stage");
    t.stageLabel = clean(textOf(entry, "stage_label"));
    t.etaSeconds = MusicService::toInt(presentIn(entry, "eta_seconds"));
    t.errorMessage = clean(textOf(entry, "error_message"));
    t.prompt = clean(textOf(entry, "prompt"));
    t.lyricsLrc = clean(textOf(entry, "lyrics_lrc"));
    t.lyricsPlain = clean(textOf(entry, "lyrics_plain"));
    t.lyricsJson = textOf(entry, "lyrics_json");
    // Only a stored boolean true counts; the text "true" or the number 1 gives false.
    const auto isTrue = [&](const char *key) {
        const CloudValue *v = presentIn(entry, key);
        return v && v->type() == Type::Bool && v->toBool();
    };
    t.hasLyrics = isTrue("has_lyrics");
    t.hasWordLyrics = isTrue("has_word_lyrics");
    t.styleTags = clean(textOf(entry, "style_tags"));
    t.videoUrl = textOf(entry, "video_url");
    t.isPublished = isTrue("isPublished");
    t.globalMusicId = textOf(entry, "globalMusicId");
    t.publishedAt = MusicService::toDateTime(presentIn(entry, "publishedAt"));
    // The bucket's id travels with the track, so that cachedDocumentIdFor and removeUnfinishedRows
    // can go straight to the document that holds it.
    t.documentId = documentId;
    return t;
}

} // namespace

// Does not throw on a wrong type: booleans, lists and maps give nothing. The double 3.7 gives 3,
// but the text "3.7" gives nothing, because intOfText takes whole numbers only.
std::optional<qint64> MusicService::toInt(const CloudValue *v) {
    if (!v) return std::nullopt;
    switch (v->type()) {
    case Type::Integer: return v->toInt();
    case Type::Double: return truncated(v->toDouble());
    case Type::String: return intOfText(v->toString());
    default: return std::nullopt;
    }
}

std::optional<qint64> MusicService::toDurationMs(const CloudValue *v) {
    if (!v) return std::nullopt;
    switch (v->type()) {
    case Type::Integer: return secondsToMs(v->toInt());
    case Type::Double: return realSecondsToMs(v->toDouble());
    case Type::String: {
        const QString s = v->toString().trimmed();
        // Whole numbers are tried first so that text follows the same threshold as an integer:
        // "200000" stays 200000 ms, where the real-number path would make it 200000000. "180.5"
        // falls through and gives 180500; "3:20" gives nothing.
        if (const auto n = intOfText(s)) return secondsToMs(*n);
        bool ok = false;
        const double x = s.toDouble(&ok);
        return ok ? realSecondsToMs(x) : std::nullopt;
    }
    default: return std::nullopt;
    }
}

// Takes a timestamp or an ISO text. A plain number is not read as an epoch time and gives nothing.
std::optional<platform::Timestamp> MusicService::toDateTime(const CloudValue *v) {
    if (!v) return std::nullopt;
    if (v->type() == Type::Timestamp) return v->toTimestamp();
    if (v->type() == Type::String) return platform::text::parseIso(v->toString());
    return std::nullopt;
}

// A lighter reading than trackOf: texts are not sanitized, and status, dates, play count and
// document id are not filled in. Text fields still throw on a wrong type, but unusable tags are
// skipped.
MusicTrack MusicService::lookupTrackOf(const CloudMap &entry) {
    auto flag = [&](const char *key) {
        const CloudValue *v = presentIn(entry, key);
        return v && v->type() == Type::Bool && v->toBool();
    };
    MusicTrack t;
    const MusicTrack::Text title = textOf(entry, "title");
    // Only an absent title gives "Unknown"; an empty stored title gives an empty name.
    t.name = title.value_or(QStringLiteral("Unknown"));
    t.url = t.path = textOf(entry, "music_url").value_or(QString());
    t.artworkUrl = firstTextOf(entry, {"image_url", "artwork_url"});
    t.title = title;
    t.rawArtist = textOf(entry, "artist");
    t.durationMs = toDurationMs(presentIn(entry, "duration"));
    t.musicId = textOf(entry, "music_id");
    t.globalMusicId = textOf(entry, "globalMusicId");
    t.lyricsLrc = textOf(entry, "lyrics_lrc");
    t.lyricsPlain = textOf(entry, "lyrics_plain");
    t.lyricsJson = textOf(entry, "lyrics_json");
    t.hasLyrics = flag("has_lyrics");
    t.hasWordLyrics = flag("has_word_lyrics");
    t.styleTags = textOf(entry, "style_tags");
    t.mood = textOf(entry, "mood");
    t.style = textOf(entry, "style");
    t.genre = textOf(entry, "genre");
    t.energy = textOf(entry, "energy");
    if (const CloudValue *tags = presentIn(entry, "tags"); tags && tags->isArray())
        for (const CloudValue &tag : tags->toArray())
            if (tag.type() == Type::String) t.tags << tag.toString();
    t.isPublished = false;
    return t;
}

QList<MusicTrack> MusicService::parseSongsArraySync(const CloudMap &data, const QString &documentId) {
    const CloudValue *songs = data.find(QStringLiteral("songs"));
    if (!songs || !songs->isArray()) {
        // The table is indexed by the numeric value of CloudValue::Type, so its order must follow
        // that enum. A missing field uses slot 0 and is logged as "Null".
        static const char *const names[] = {"Null", "bool", "int", "double", "String", "Uint8List", "Timestamp",
                                            "GeoPoint", "DocumentReference", "List", "Map", "FieldValue"};
        qDebug().noquote() << QStringLiteral("Data[songs] is not a List, type: ") +
                                  QString::fromLatin1(names[songs ? int(songs->type()) : 0]);
        return {};
    }
    QList<MusicTrack> tracks;
    // Feeds the placeholder name: the third element reads "Generating Track 3..." even when the
    // two before it were dropped.
    int position = 0;
    for (const CloudValue &element : songs->toArray()) {
        ++position;  // counts the elements that are skipped too
        if (!element.isMap()) continue;
        const CloudMap &entry = element.toMap();
        const MusicTrack::Text status = textOf(entry, "status");
        const MusicTrack::Text url = textOf(entry, "music_url");
        const bool inGeneration = status == QLatin1String("generating") || status == QLatin1String("failed");
        // A row without audio is kept only while it is generating or failed, so that the list can
        // show its state. With another status, or none, there is nothing to play or report.
        if ((!url || url->isEmpty()) && !inGeneration) continue;
        tracks.append(trackOf(entry, position, documentId));
    }
    return tracks;
}

} // namespace qh

// ---- play counts

namespace qh {

namespace {

// An integer id is compared by its decimal text, so a stored 42 matches "42". A missing id becomes
// empty text and would match an empty musicId, which is why trackPlay turns an empty one away
// first.
QString idText(const CloudValue *v) {
    if (!v || v->isNull()) return {};
    if (v->type() == Type::String) return v->toString();
    if (v->type() == Type::Integer) return QString::number(v->toInt());
    return v->debugString();
}

// Returns the first entry whose own or global id matches, or -1. The snake-case global id is
// consulted only when globalMusicId is absent or null.
int songIndexOf(const platform::cloud::CloudArray &songs, const QString &musicId) {
    for (size_t i = 0; i < songs.size(); ++i) {
        if (!songs[i].isMap()) continue;
        const CloudMap &m = songs[i].toMap();
        if (idText(m.find(keyText("music_id"))) == musicId) return int(i);
        const CloudValue *global = presentIn(m, "globalMusicId");
        if (!global) global = m.find(keyText("global_music_id"));
        if (idText(global) == musicId) return int(i);
    }
    return -1;
}

// One bucket's entry gets its play: read and update in one transaction.
QCoro::Task<bool> incrementPlayCountInDocument(platform::cloud::CloudDb &db, platform::cloud::DocumentReference ref, QString musicId) {
    auto handler = [ref, musicId](platform::cloud::Transaction &tx) -> QCoro::Task<bool> {
        const platform::cloud::DocumentSnapshot doc = co_await tx.get(ref);
        // False tells trackPlay that nothing was counted here, so it goes on to look in other
        // buckets.
        if (!doc.exists()) co_return false;
        const CloudValue *list = doc.data().find(keyText("songs"));
        platform::cloud::CloudArray songs = list && list->isArray() ? list->toArray() : platform::cloud::CloudArray();
        // The entry is looked up again inside the transaction because the list may have changed
        // since the scan read it.
        const int index = songIndexOf(songs, musicId);
        if (index < 0) co_return false;
        CloudMap &entry = songs[size_t(index)].mutableMap();
        // The new count goes under play_count even when the old one was read from playCount: a
        // playCount of 7 becomes a play_count of 8. The old key stays behind, but readers here and
        // in trackOf prefer play_count.
        std::optional<qint64> previous = MusicService::toInt(presentIn(entry, "play_count"));
        if (!previous) previous = MusicService::toInt(presentIn(entry, "playCount"));
        entry.insert(keyText("play_count"), previous.value_or(0) + 1);
        entry.insert(keyText("last_played"), platform::now());
        // The whole songs list is written back, built from the copy read in this transaction; a
        // list from an earlier read could undo changes made in between.
        tx.update(ref, CloudMap{{QStringLiteral("songs"), CloudValue(std::move(songs))},
                                {QStringLiteral("updated_at"), CloudValue::serverTimestamp()}});
        co_return true;
    };
    auto running = db.runTransaction(std::move(handler));
    co_return co_await std::move(running);
}

} // namespace

// Uses the same matching as the increment, so a bucket accepted by the scan is one the transaction
// can update unless it changed meanwhile.
bool MusicService::documentHoldsSong(const CloudMap &data, const QString &musicId) {
    const CloudValue *list = data.find(keyText("songs"));
    return list && list->isArray() && songIndexOf(list->toArray(), musicId) >= 0;
}

std::optional<QString> MusicService::cachedDocumentIdFor(const QString &musicId) {
    instance().ensureCacheUser();
    const auto &cached = instance().cachedTracks();
    if (!cached || musicId.isEmpty()) return std::nullopt;
    // Matching tracks without a document id are passed over, so a later copy that has one can
    // still answer.
    for (const MusicTrack &t : *cached)
        if ((t.musicId == musicId || t.globalMusicId == musicId) && t.documentId && !t.documentId->isEmpty()) return t.documentId;
    return std::nullopt;
}

// Tries the given bucket first, then scans the buckets page by page and stops at the first that
// counts the play, so one call adds at most one.
QCoro::Task<> MusicService::trackPlay(QString documentId, QString musicId) {
    const QString uid = SignedInUser::uid();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (uid.isEmpty() || !db || musicId.isEmpty()) co_return;
    try {
        const auto buckets = db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("music"));
        if (!documentId.isEmpty()) {
            // A wrong or outdated document id costs one transaction and then falls through to the
            // scan.
            auto direct = incrementPlayCountInDocument(*db, buckets.doc(documentId), musicId);
            if (co_await std::move(direct)) co_return;
        }
        std::optional<platform::cloud::DocumentSnapshot> cursor;
        while (true) {
            // Document ids are unique, so this order has no ties and startAfter continues right
            // behind the last bucket of the previous page.
            platform::cloud::Query page = buckets.orderBy(platform::cloud::FieldPath::documentId(), platform::cloud::Direction::Descending)
                                              .limit(PlayScanPage);
            if (cursor) page = page.startAfter(*cursor);
            auto reading = page.get();
            const platform::cloud::QuerySnapshot docs = co_await std::move(reading);
            if (docs.docs().empty()) co_return;
            for (const platform::cloud::DocumentSnapshot &doc : docs.docs()) {
                // This check on data already read spares a transaction for buckets without the
                // song.
                if (!documentHoldsSong(doc.data(), musicId)) continue;
                auto counting = incrementPlayCountInDocument(*db, doc.reference(), musicId);
                if (co_await std::move(counting)) co_return;
            }
            // A short page is the last one. When the bucket count is an exact multiple of the page
            // size, the loop makes one more read and ends on the empty page above.
            if (int(docs.docs().size()) < PlayScanPage) co_return;
            cursor = docs.docs().back();
        }
    } catch (const std::exception &e) {
        // The failure is logged and goes no further, so a play that could not be counted does not
        // reach the caller as an error.
        qDebug().noquote() << "[music] play not counted:" << e.what();
    }
}

} // namespace qh
